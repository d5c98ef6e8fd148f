#pragma once
// Ctrl-C and SIGTERM end a run between frames, steps, shapes and writes, so
// that every temporary file can go; the handler only says so.
#include <atomic>

namespace tendrel::run {

extern std::atomic<bool> interrupted;

inline constexpr int interrupted_status = 130;

// Thrown where a long job (loading, saving a scene) meets an interruption.
struct interruption {};
inline void stop_if_interrupted() {
    if (interrupted) throw interruption{};
}

// While it lives, Ctrl-C and SIGTERM set `interrupted` instead of ending
// the process.
class interrupt_guard {
public:
    interrupt_guard();
    ~interrupt_guard();
    interrupt_guard(const interrupt_guard&) = delete;
    interrupt_guard& operator=(const interrupt_guard&) = delete;

private:
    struct saved;
    saved* saved_;
};

} // namespace tendrel::run
