/*
 * Turns Ctrl-C, SIGTERM and the Windows console events into one atomic flag, which the running
 * code polls. A guard clears the flag and installs the handlers when it is made, and takes them
 * away when it goes. The flag keeps its value afterwards, so it can still be read then.
 */
#include "tools/run/run_interrupt.h"

#include <csignal>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace tendrel::run {

std::atomic<bool> interrupted{false};

namespace {
extern "C" void on_signal(int) { interrupted = true; }
} // namespace

#if defined(_WIN32)
namespace {
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    interrupted = true;
    // TRUE marks the event as handled, so the system's default handler, which ends the process, is
    // not reached.
    return TRUE;
}
} // namespace

struct interrupt_guard::saved {
    void (*term)(int);
};

interrupt_guard::interrupt_guard() : saved_(new saved{}) {
    interrupted = false;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    saved_->term = std::signal(SIGTERM, on_signal);
}

interrupt_guard::~interrupt_guard() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::signal(SIGTERM, saved_->term);
    delete saved_;
}
#else
struct interrupt_guard::saved {
    struct sigaction old_int {}, old_term {};
};

interrupt_guard::interrupt_guard() : saved_(new saved{}) {
    // Cleared before the handlers go in: a signal that arrives during the setup is kept.
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a FIFO returns, and the run stops.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &saved_->old_int);
    sigaction(SIGTERM, &action, &saved_->old_term);
}

interrupt_guard::~interrupt_guard() {
    sigaction(SIGINT, &saved_->old_int, nullptr);
    sigaction(SIGTERM, &saved_->old_term, nullptr);
    delete saved_;
}
#endif

} // namespace tendrel::run
