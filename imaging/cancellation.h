#pragma once
// A stop asked for from outside a long operation (Ctrl-C, SIGTERM): the operation stops at
// its next step by throwing Cancelled, so every file it was writing is finished or rolled
// back by the same code that handles a failed write.
#include <stdexcept>

namespace vantorel::imaging {

struct Cancelled : std::runtime_error {
    Cancelled()
        : std::runtime_error("interrupted; the files being written were left as they were") {}
};

// Async-signal-safe: only sets a flag.
void requestCancel() noexcept;
bool cancelRequested() noexcept;
// Clears the request (a new operation starts afresh).
void clearCancel() noexcept;
// Throws Cancelled when a stop was asked for and the caller is the thread that called
// markCancellationThread() (or any thread when none was marked): worker threads are joined
// by the thread that throws.
void throwIfCancelled();
void markCancellationThread();

// SIGINT and SIGTERM ask for a stop; a second signal ends the process at once.
void installStopSignals();

} // namespace vantorel::imaging
