#include "platform/interrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace varn {

namespace {

// A signal handler reaches nothing but globals; this flag is the one the watch shares with it.
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

// What SIGINT did before the watch began, put back when it ends.
struct sigaction replaced {};

// Async-signal-safe: an atomic add and, on the second interrupt, _exit.
extern "C" void note_interrupt(int) {
    if (interrupts.fetch_add(1) > 0)
        ::_exit(interrupted_exit_status);
}

} // namespace

InterruptWatch::InterruptWatch() {
    interrupts.store(0);
    ::sigaction(SIGINT, nullptr, &replaced);
    // A program started with SIGINT ignored (in the background of a script) keeps ignoring it.
    if (replaced.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    ::sigemptyset(&action.sa_mask);
    // Calls that the interrupt breaks into carry on; the owner looks at the flag in its own time.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

InterruptWatch::~InterruptWatch() {
    ::sigaction(SIGINT, &replaced, nullptr);
}

bool InterruptWatch::interrupted() const {
    return interrupts.load() > 0;
}

} // namespace varn
