#pragma once

#include "base/json.h"
#include "cli/progress_line.h"
#include "service/command_context.h"

#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace varn {

/// How a run of varn-hub-cli answers: sentences for people, or JSON only on standard output.
enum class OutputMode { Text, Json };

/// Whether an install's progress is drawn as one line on standard error, redrawn in place.
enum class ProgressDrawing { Off, OnTerminal };

/// Everything a run of varn-hub-cli prints goes through here. Progress events arrive on a
/// command's task thread while the verb runs on the main thread, so every write takes one lock.
class CliOutput {
  public:
    CliOutput(OutputMode mode, ProgressDrawing drawing, std::ostream& out, std::ostream& err);
    CliOutput(const CliOutput&) = delete;
    CliOutput& operator=(const CliOutput&) = delete;

    [[nodiscard]] bool json() const { return m_mode == OutputMode::Json; }

    /// A verb's answer: `text` as it is (line ends included), or `value` as one JSON line.
    void answer(const Json& value, std::string_view text);

    /// Reports a failure: its text on standard error, or {"error":TEXT} as the last JSON line.
    /// Returns exit status 1.
    int fail(std::string_view text);

    /// Reports how a run that Ctrl-C stopped ended: the text on standard error, and with --json the
    /// error line too. Returns exit status 130.
    int interrupted(std::string_view text);

    /// Where the bridge sends the commands' events: install_progress becomes the progress line or
    /// a JSON line; everything else is dropped.
    [[nodiscard]] EventSink events();

    /// Takes the progress line off the terminal, so that whatever comes next starts a clean line.
    void end_progress();

  private:
    void show(std::string_view name, const Json& payload);
    void draw(const std::string& line);
    void end_progress_locked();

    OutputMode m_mode;
    ProgressDrawing m_drawing;
    std::ostream& m_out;
    std::ostream& m_err;
    std::mutex m_mutex;
    PhaseClock m_clock{};
    StillClock m_still{};
    /// The characters of the progress line now on the terminal; 0 when there is none.
    std::size_t m_drawn = 0;
};

} // namespace varn
