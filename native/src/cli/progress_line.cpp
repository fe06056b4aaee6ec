#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varn {

namespace {

constexpr double bytes_per_megabyte = 1e6;
// A speed measured over less than this is mostly noise; a phase that ends sooner needs none.
constexpr double settled_seconds = 0.5;

std::string_view doing(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::Download:
        return "downloading";
    case InstallPhase::Resume:
        return "resuming";
    case InstallPhase::Verify:
        return "verifying";
    case InstallPhase::Extract:
        return "extracting";
    case InstallPhase::Place:
        return "placing";
    case InstallPhase::Done:
        break;
    }
    return "done";
}

std::string megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / bytes_per_megabyte);
    return text;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        // Beyond 9999 hours the figure says no more than "very long"; capped, it prints as a plain %u.
        const auto hours = static_cast<unsigned>(std::min<std::uint64_t>(seconds / 3600, 9999));
        std::snprintf(text, sizeof text, "%u:%02u:%02u", hours, static_cast<unsigned>(seconds / 60 % 60),
                      static_cast<unsigned>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    }
    return text;
}

// The share done, right-aligned so that the fields after it keep their place.
std::string percent(std::uint64_t done, std::uint64_t total) {
    const auto share = static_cast<unsigned>(std::min(done, total) * 100 / total);
    char text[8];
    std::snprintf(text, sizeof text, "%3u%%", share);
    return text;
}

// The first `count` characters of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && shown++ == count)
            return text.substr(0, i);
    }
    return text;
}

// A count of bytes: a whole number that is not negative.
std::optional<std::uint64_t> byte_count(const Json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

} // namespace

std::string progress_line(const ProgressSnapshot& snapshot, std::size_t columns) {
    const InstallProgress& progress = snapshot.progress;
    if (progress.phase == InstallPhase::Done)
        return {};
    std::string line = snapshot.slug + ": " + std::string(doing(progress.phase));
    if (progress.phase == InstallPhase::Resume) {
        line += " (attempt " + std::to_string(progress.attempt.value_or(1)) + " of " +
                std::to_string(resume_attempts) + ")";
    } else if (progress.phase != InstallPhase::Place) {
        const bool has_total = progress.total && *progress.total > 0;
        line += "  " + (has_total ? percent(progress.done, *progress.total)
                                  : megabytes(static_cast<double>(progress.done)));
        const double seconds = snapshot.phase_elapsed.count();
        if (progress.phase == InstallPhase::Download && snapshot.still_for >= stall_after) {
            line += "  stalled";
        } else if (seconds >= settled_seconds && progress.done > snapshot.done_at_start) {
            const double rate = static_cast<double>(progress.done - snapshot.done_at_start) / seconds;
            line += "  " + megabytes(rate) + "/s";
            if (has_total && *progress.total > progress.done) {
                const double left = static_cast<double>(*progress.total - progress.done) / rate;
                line += "  " + clock_text(static_cast<std::uint64_t>(std::ceil(left))) + " left";
            }
        }
    }
    return first_characters(line, columns > 0 ? columns - 1 : 0);
}

std::optional<ProgressSnapshot> progress_snapshot(const Json& payload) {
    if (!payload.is_object())
        return std::nullopt;
    const auto slug = payload.find("slug");
    const auto phase = payload.find("phase");
    const auto done = payload.find("done");
    const auto total = payload.find("total");
    if (slug == payload.end() || !slug->is_string() || phase == payload.end() || !phase->is_string() ||
        done == payload.end() || total == payload.end())
        return std::nullopt;
    const auto done_count = byte_count(*done);
    const auto total_count = total->is_null() ? std::nullopt : byte_count(*total);
    if (!done_count || (!total->is_null() && !total_count))
        return std::nullopt;
    for (const InstallPhase candidate : {InstallPhase::Download, InstallPhase::Resume, InstallPhase::Verify,
                                         InstallPhase::Extract, InstallPhase::Place, InstallPhase::Done}) {
        if (phase_name(candidate) != phase->get<std::string>())
            continue;
        InstallProgress progress{candidate, *done_count, total_count};
        if (candidate == InstallPhase::Resume) {
            // A resume says which attempt it is.
            const auto attempt = payload.find("attempt");
            const auto count = attempt == payload.end() ? std::nullopt : byte_count(*attempt);
            if (!count || *count == 0 || *count > resume_attempts)
                return std::nullopt;
            progress.attempt = static_cast<unsigned>(*count);
        }
        return ProgressSnapshot{slug->get<std::string>(), progress, {}};
    }
    return std::nullopt;
}

std::chrono::duration<double> PhaseClock::elapsed(InstallPhase phase, Clock::time_point now,
                                                  std::uint64_t done) {
    if (m_phase != phase) {
        m_phase = phase;
        m_started = now;
        m_done_at_start = done;
    }
    return now - m_started;
}

std::chrono::duration<double> StillClock::still_for(const InstallProgress& progress, Clock::time_point now) {
    if (m_phase != progress.phase || m_done != progress.done) {
        m_phase = progress.phase;
        m_done = progress.done;
        m_since = now;
    }
    return now - m_since;
}

} // namespace varn
