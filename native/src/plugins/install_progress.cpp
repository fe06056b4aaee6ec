#include "plugins/install_progress.h"

namespace varn {

std::string_view phase_name(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::Download:
        return "download";
    case InstallPhase::Resume:
        return "resume";
    case InstallPhase::Verify:
        return "verify";
    case InstallPhase::Extract:
        return "extract";
    case InstallPhase::Place:
        return "place";
    case InstallPhase::Done:
        break;
    }
    return "done";
}

void CancelFlag::cancel() {
    // Under the lock, so that a wait that has just found no cancel cannot miss the wake-up.
    const std::lock_guard guard(m_mutex);
    m_cancelled.store(true, std::memory_order_relaxed);
    m_cancelling.notify_all();
}

bool CancelFlag::cancelled_within(std::chrono::milliseconds period) const {
    std::unique_lock lock(m_mutex);
    return m_cancelling.wait_for(lock, period, [this] { return cancelled(); });
}

void ProgressPacer::report(const InstallProgress& progress) {
    if (!m_sink)
        return;
    const std::lock_guard guard(m_mutex);
    const Clock::time_point now = Clock::now();
    // Each attempt to take a download up again is news of its own.
    const bool new_phase = m_phase != progress.phase || progress.phase == InstallPhase::Resume;
    const bool phase_end = progress.total && progress.done >= *progress.total;
    m_latest = progress;
    if (!new_phase && !phase_end && now - m_last < std::chrono::milliseconds(100))
        return;
    m_phase = progress.phase;
    m_last = now;
    m_sink(progress);
}

void ProgressPacer::remind() {
    if (!m_sink)
        return;
    const std::lock_guard guard(m_mutex);
    const Clock::time_point now = Clock::now();
    // A resume is told once: it says which attempt comes, not how far the download is.
    if (!m_latest || m_latest->phase == InstallPhase::Resume || now - m_last < std::chrono::milliseconds(500))
        return;
    m_last = now;
    m_sink(*m_latest);
}

} // namespace varn
