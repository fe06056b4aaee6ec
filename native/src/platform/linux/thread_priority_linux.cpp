#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace varn {

void run_this_thread_only_when_idle() {
    // Lowering a thread's own scheduling class needs no privilege.
    const sched_param param{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

} // namespace varn
