#include "imaging/long_operation.h"

#include "imaging/cancellation.h"

namespace vantorel::imaging {

namespace {
// One user-interface thread: a plain counter is enough.
int g_depth = 0;
void (*g_observer)(bool) = nullptr;
} // namespace

LongOperation::LongOperation() {
    if (g_depth++ == 0) {
        // A stop asked for before this operation began is not meant for it.
        clearCancel();
        if (g_observer) g_observer(true);
    }
}

LongOperation::~LongOperation() {
    if (--g_depth == 0) {
        clearCancel();
        if (g_observer) g_observer(false);
    }
}

bool LongOperation::running() { return g_depth > 0; }

void LongOperation::setObserver(void (*observer)(bool)) { g_observer = observer; }

} // namespace vantorel::imaging
