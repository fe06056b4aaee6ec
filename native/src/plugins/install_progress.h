#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// The steps of an install, in the order they run. `Resume` comes between downloads: the
/// connection was lost, and the download waits to be taken up again.
enum class InstallPhase { Download, Resume, Verify, Extract, Place, Done };

/// "download", "resume", "verify", "extract", "place" or "done".
[[nodiscard]] std::string_view phase_name(InstallPhase phase);

/// How many times in a row a download cut by a lost connection is taken up again without getting
/// any further, before the install gives up.
inline constexpr unsigned resume_attempts = 3;

/// How far an install is: the phase, and the bytes of it done out of its total (none when the
/// service announced no length).
struct InstallProgress {
    InstallPhase phase = InstallPhase::Download;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
    /// For `Resume`: which attempt in a row is coming, from 1 to `resume_attempts`.
    std::optional<unsigned> attempt = std::nullopt;
};

/// A request to stop, shared by whoever runs an install and whoever may cancel it.
class CancelFlag {
  public:
    void cancel();

    [[nodiscard]] bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    /// Waits for `period`, or less when a cancel comes meanwhile (at once); whether it came.
    [[nodiscard]] bool cancelled_within(std::chrono::milliseconds period) const;

  private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cancelling;
};

inline constexpr const char* install_cancelled_text = "Install cancelled.";

/// What watches and steers one install; both members may be empty.
struct InstallControl {
    /// Sees the install's progress, from whichever thread does the work (one call at a time).
    std::function<void(const InstallProgress&)> on_progress;
    /// Checked between the pieces of work up to the swap; the swap itself always finishes.
    std::shared_ptr<const CancelFlag> cancel;
    /// Told when the bundle that was in the plug-in's place was not its own and is kept at
    /// `kept_at`, and of the slug whose install it was, if any, which the install took over.
    std::function<void(const std::string& kept_at, const std::optional<std::string>& taken_from)>
        on_foreign_kept;

    /// For a repair: the files of the installed bundle that its record does not name, which the user
    /// added, are carried into the new bundle instead of going with the old one.
    bool keep_added_files = false;

    [[nodiscard]] bool cancelled() const { return cancel && cancel->cancelled(); }
};

/// Passes progress on at most about ten times a second: a new phase and the end of a phase always
/// go through, steps within a phase only once a tenth of a second has passed since the last one.
/// May be called from several threads.
class ProgressPacer {
  public:
    explicit ProgressPacer(std::function<void(const InstallProgress&)> sink) : m_sink(std::move(sink)) {}

    void report(const InstallProgress& progress);

    /// Passes the last progress reported on again when nothing went out for half a second, so that
    /// a watcher hears from a download that receives nothing and can tell it has stalled (never a
    /// resume, which tells an attempt once). Called
    /// whenever the download is asked whether to stop, which happens about once a second while no
    /// byte arrives; half a second keeps a repeat from missing one of those asks.
    void remind();

  private:
    using Clock = std::chrono::steady_clock;
    std::function<void(const InstallProgress&)> m_sink;
    std::mutex m_mutex;
    std::optional<InstallPhase> m_phase;
    std::optional<InstallProgress> m_latest;
    Clock::time_point m_last{};
};

} // namespace varn
