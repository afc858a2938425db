#pragma once
// How long operations talk back to whoever started them: a progress bar and a chance for
// the user interface to handle pending events between steps.

namespace vantorel::imaging {

class Progress {
public:
    virtual ~Progress() = default;
    // Percent done, 0..100 (0 also resets the bar when an operation ends).
    virtual void setProgress(int percent) = 0;
    // Lets the user interface repaint and respond between steps.
    virtual void processEvents() {}
    // The platform's alert beep (a cell the search could not fill).
    virtual void beep() {}

    // Whether a stop asked for (requestCancel) may end the running operation at its next
    // step: set only around work that puts back what it changed when stopped.
    void setCancellable(bool on) { m_cancellable = on; }
    bool cancellable() const { return m_cancellable; }

private:
    bool m_cancellable = false;
};

// Makes p cancellable for the life of the scope.
class CancellableScope {
public:
    explicit CancellableScope(Progress& p) : m_p(p), m_was(p.cancellable()) { p.setCancellable(true); }
    ~CancellableScope() { m_p.setCancellable(m_was); }
    CancellableScope(const CancellableScope&) = delete;
    CancellableScope& operator=(const CancellableScope&) = delete;

private:
    Progress& m_p;
    bool m_was;
};

// A sink that ignores everything; used where a caller passes "no progress bar".
class NoProgress final : public Progress {
public:
    void setProgress(int) override {}
};

// Returns p when non-null, else a shared sink that ignores everything.
Progress& progressOrNone(Progress* p);

} // namespace vantorel::imaging
