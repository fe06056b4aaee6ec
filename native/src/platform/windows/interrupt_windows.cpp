#include "platform/interrupt.h"

#include <atomic>
#include <windows.h>

namespace varn {

namespace {

// The console calls the handler on a thread of its own; this flag is what it shares with the watch.
std::atomic<int> interrupts{0};

BOOL WINAPI note_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the system's handling
    if (interrupts.fetch_add(1) > 0) {
        // The second interrupt ends the process where it stands, as a kill would; an install cut
        // short that way is put right by the next one.
        ::TerminateProcess(::GetCurrentProcess(), interrupted_exit_status);
    }
    return TRUE;
}

} // namespace

InterruptWatch::InterruptWatch() {
    interrupts.store(0);
    ::SetConsoleCtrlHandler(note_interrupt, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(note_interrupt, FALSE);
}

bool InterruptWatch::interrupted() const {
    return interrupts.load() > 0;
}

} // namespace varn
