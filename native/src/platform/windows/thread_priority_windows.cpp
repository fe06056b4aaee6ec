#include "platform/thread_priority.h"

#include <windows.h>

namespace varn {

void run_this_thread_only_when_idle() {
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

} // namespace varn
