/*
 * Keeps one process-wide cancel flag, set by SIGINT, SIGTERM or requestCancel, which long work
 * polls via throwIfCancelled; that throws Cancelled only on the thread installStopSignals marked
 * (on any thread if none is marked), and clearCancel resets the flag.
 */
#include "imaging/cancellation.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace vantorel::imaging {

namespace {

std::atomic<bool> g_cancel{false};
std::atomic<bool> g_threadMarked{false};
std::thread::id g_thread;

extern "C" void onStopSignal(int sig) {
    // exchange returns the old value, so a first signal only sets the flag, while a second
    // restores the default action and re-raises it.
    if (g_cancel.exchange(true)) {
        // Asked twice: the person wants out now; the next run clears what is left.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

} // namespace

void requestCancel() noexcept {
    g_cancel.store(true);
}

bool cancelRequested() noexcept {
    return g_cancel.load(std::memory_order_relaxed);
}

void clearCancel() noexcept {
    g_cancel.store(false);
}

void markCancellationThread() {
    g_thread = std::this_thread::get_id();
    g_threadMarked.store(true);
}

void throwIfCancelled() {
    if (!g_cancel.load(std::memory_order_relaxed)) return;
    if (g_threadMarked.load() && std::this_thread::get_id() != g_thread) return;
    throw Cancelled();
}

void installStopSignals() {
    markCancellationThread();
    // The handler writes g_cancel, and a signal handler may only use lock-free atomics.
    static_assert(std::atomic<bool>::is_always_lock_free);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace vantorel::imaging
