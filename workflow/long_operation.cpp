#include "workflow/long_operation.h"

namespace vantorel::workflow {

namespace {
// One user-interface thread: a plain counter is enough.
int g_depth = 0;
} // namespace

LongOperation::LongOperation() { ++g_depth; }
LongOperation::~LongOperation() { --g_depth; }
bool LongOperation::running() { return g_depth > 0; }

} // namespace vantorel::workflow
