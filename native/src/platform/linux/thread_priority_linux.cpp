#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace varn {

namespace {

// The highest nice value: beside threads at 0 it gets about 1.5 % of a core, so it is held back
// without ever starving outright (a thread waiting on it still sees it finish).
constexpr int lowest_nice = 19;

} // namespace

void lower_thread_priority() {
    // On Linux a nice value belongs to one thread, named by its thread id.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), lowest_nice);
}

int thread_priority_lowered_by() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

} // namespace varn
