#pragma once
// Program-wide marker of a running long operation (search, render, extraction, repaint,
// output generation). Those operations let the user interface handle events between their
// steps, so a command started meanwhile runs in between: commands that would change the
// project or start another long operation ask running() first and refuse.
namespace vantorel::imaging {

class LongOperation {
public:
    LongOperation();
    ~LongOperation();
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    // Whether any LongOperation is alive.
    static bool running();
    // Told true when the first operation starts and false when the last one ends (the
    // windows enable their "Cancel" buttons by it). One observer; null removes it.
    static void setObserver(void (*observer)(bool running));
};

} // namespace vantorel::imaging
