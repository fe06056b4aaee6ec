#include "platform/thread_priority.h"

#include <windows.h>

namespace varn {

void lower_thread_priority() {
    // Two below normal: the process's other threads go first, and the system's boost of threads
    // kept waiting long still lets it finish what another thread waits for.
    (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

int thread_priority_lowered_by() {
    const int priority = GetThreadPriority(GetCurrentThread());
    return priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : THREAD_PRIORITY_NORMAL - priority;
}

} // namespace varn
