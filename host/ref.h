#pragma once
#include <utility>

namespace tendrel {

// Owns one reference to a counted host object and releases it on every path.
template <class T>
class ref {
public:
    ref() = default;
    explicit ref(T* p) : p_(p) {}
    ref(const ref&) = delete;
    ref& operator=(const ref&) = delete;
    ref(ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ref& operator=(ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~ref() { reset(); }

    // Releases the held reference now (a throwing release is swallowed:
    // nothing may escape a clean-up path).
    void reset(T* p = nullptr) noexcept {
        T* old = std::exchange(p_, p);
        if (old) {
            try { old->release(); } catch (...) {}
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace tendrel
