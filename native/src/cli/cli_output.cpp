#include "cli/cli_output.h"

#include "base/strict_json.h"
#include "cli/cli_args.h"
#include "cli/terminal_text.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

#include <algorithm>
#include <ostream>

namespace varn {

namespace {

// What a terminal that will not tell its width is taken to show.
constexpr std::size_t fallback_columns = 80;

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

CliOutput::CliOutput(OutputMode mode, ProgressDrawing drawing, std::ostream& out, std::ostream& err)
    : m_mode(mode), m_drawing(mode == OutputMode::Json ? ProgressDrawing::Off : drawing), m_out(out),
      m_err(err) {}

void CliOutput::answer(const Json& value, std::string_view text) {
    const std::lock_guard lock(m_mutex);
    end_progress_locked();
    if (json())
        m_out << dump_compact(value) << "\n";
    else
        m_out << terminal_text(text);
    m_out << std::flush;
}

int CliOutput::fail(std::string_view text) {
    const std::lock_guard lock(m_mutex);
    end_progress_locked();
    if (json())
        m_out << dump_compact(Json{{"error", std::string(text)}}) << "\n" << std::flush;
    else
        m_err << terminal_text(text) << "\n" << std::flush;
    return cli_failed;
}

int CliOutput::interrupted(std::string_view text) {
    const std::lock_guard lock(m_mutex);
    end_progress_locked();
    if (json())
        m_out << dump_compact(Json{{"error", std::string(text)}}) << "\n" << std::flush;
    m_err << terminal_text(text) << "\n" << std::flush;
    return interrupted_exit_status;
}

EventSink CliOutput::events() {
    return [this](std::string_view name, const Json& payload) { show(name, payload); };
}

void CliOutput::end_progress() {
    const std::lock_guard lock(m_mutex);
    end_progress_locked();
}

// The line that tells where an install kept the bundle it replaced without the hub having
// installed it, and whose install it took over.
std::string bundle_kept_text(const Json& payload) {
    const std::string slug = text_or(member(payload, "slug"), "");
    const std::string path = text_or(member(payload, "path"), "");
    const std::string back = " (\"rollback " + slug + "\" puts it back).\n";
    const Json& owner = member(payload, "taken_from");
    if (owner.is_string())
        return "Took over from " + owner.get<std::string>() + ": its bundle is kept at " + path + back;
    return "The bundle that was in its place, which the hub had not installed, is kept at " + path + back;
}

void CliOutput::show(std::string_view name, const Json& payload) {
    if (name == "bundle_kept") {
        Json line{{"event", "bundle_kept"}};
        line.update(payload);
        answer(line, bundle_kept_text(payload));
        return;
    }
    if (name != "install_progress")
        return;
    const std::lock_guard lock(m_mutex);
    if (json()) {
        Json line{{"event", "install_progress"}};
        for (const auto& [key, value] : payload.items())
            line[key] = value;
        // Flushed at once: a script reads the events while the install runs.
        m_out << dump_compact(line) << "\n" << std::flush;
        return;
    }
    if (m_drawing == ProgressDrawing::Off)
        return;
    auto snapshot = progress_snapshot(payload);
    if (!snapshot)
        return;
    const auto now = PhaseClock::Clock::now();
    snapshot->phase_elapsed = m_clock.elapsed(snapshot->progress.phase, now, snapshot->progress.done);
    snapshot->done_at_start = m_clock.done_at_start();
    snapshot->still_for = m_still.still_for(snapshot->progress, now);
    // The line names the slug, which came from the service.
    draw(terminal_text(progress_line(*snapshot, standard_error_columns().value_or(fallback_columns))));
}

// Redraws the line in place: back to its start, the new text, and blanks over what is left of a
// longer one. No escape sequences, so every terminal and console shows it the same way.
void CliOutput::draw(const std::string& line) {
    if (line.empty()) {
        end_progress_locked();
        return;
    }
    const std::size_t shown = characters(line);
    // Never past the last column but one, where the terminal would wrap onto a new line.
    const std::size_t columns = standard_error_columns().value_or(fallback_columns);
    const std::size_t cover = std::min(m_drawn, columns > 0 ? columns - 1 : 0);
    m_err << "\r" << line << std::string(cover > shown ? cover - shown : 0, ' ') << std::flush;
    m_drawn = shown;
}

void CliOutput::end_progress_locked() {
    if (m_drawn == 0)
        return;
    m_err << "\r" << std::string(m_drawn, ' ') << "\r" << std::flush;
    m_drawn = 0;
}

} // namespace varn
