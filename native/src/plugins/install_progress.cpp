#include "plugins/install_progress.h"

namespace varn {

std::string_view phase_name(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::Download:
        return "download";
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

void ProgressPacer::report(const InstallProgress& progress) {
    if (!m_sink)
        return;
    const std::lock_guard guard(m_mutex);
    const Clock::time_point now = Clock::now();
    const bool new_phase = m_phase != progress.phase;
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
    if (!m_latest || now - m_last < std::chrono::milliseconds(500))
        return;
    m_last = now;
    m_sink(*m_latest);
}

} // namespace varn
