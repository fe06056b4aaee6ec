#pragma once

#include "base/json.h"
#include "plugins/install_progress.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varn {

/// One install_progress event as the progress line shows it.
struct ProgressSnapshot {
    std::string slug{};
    InstallProgress progress{};
    /// How long the event's phase has run, which gives the speed and the time left.
    std::chrono::duration<double> phase_elapsed{};
    /// How long the byte count has stood still, which tells a stalled download.
    std::chrono::duration<double> still_for{};
    /// The bytes done when the phase began: a download taken up again starts past 0, and its speed
    /// counts only what came since.
    std::uint64_t done_at_start = 0;
};

/// How long a download may receive nothing before its line says so.
inline constexpr std::chrono::seconds stall_after{5};

/// The terminal's line for `snapshot`, such as "verb: downloading   25%  12.5 MB/s  0:06 left"
/// ("verb: resuming (attempt 2 of 3)" while a download cut by a lost connection waits to go on):
/// the share done (or the megabytes, with no total), the speed once the phase has run half a second,
/// and the time left once there is a speed and a total. A download that has received nothing for
/// `stall_after` says "stalled" in place of the speed and the time left ("verb: downloading   25%
/// stalled"): its speed over the whole phase would only sink, and its time left would grow without
/// meaning. The speed comes back with the next byte. At most `columns - 1` characters, so that the
/// terminal never wraps it; empty once the install is done.
[[nodiscard]] std::string progress_line(const ProgressSnapshot& snapshot, std::size_t columns);

/// The slug and progress of an install_progress event's payload; nothing when it reads otherwise.
[[nodiscard]] std::optional<ProgressSnapshot> progress_snapshot(const Json& payload);

/// Remembers when the current phase began, so that each event can say how long it has run.
class PhaseClock {
  public:
    using Clock = std::chrono::steady_clock;

    /// How long `phase` has run at `now`; a phase other than the last one seen begins at `now`,
    /// having done `done` bytes then.
    std::chrono::duration<double> elapsed(InstallPhase phase, Clock::time_point now, std::uint64_t done = 0);
    /// The bytes the current phase had done when it began.
    [[nodiscard]] std::uint64_t done_at_start() const { return m_done_at_start; }

  private:
    std::optional<InstallPhase> m_phase{};
    Clock::time_point m_started{};
    std::uint64_t m_done_at_start = 0;
};

/// Remembers when the byte count last moved. The native side repeats a download's progress about
/// once a second while nothing arrives, so each event can say how long it has stood still.
class StillClock {
  public:
    using Clock = std::chrono::steady_clock;

    /// How long `progress` has shown the same phase and byte count, at `now`.
    std::chrono::duration<double> still_for(const InstallProgress& progress, Clock::time_point now);

  private:
    std::optional<InstallPhase> m_phase{};
    std::uint64_t m_done = 0;
    Clock::time_point m_since{};
};

} // namespace varn
