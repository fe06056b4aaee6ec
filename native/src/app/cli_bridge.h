#pragma once

#include "app/cli_output.h"
#include "app/command_bridge.h"
#include "app/task_runner.h"

#include <optional>
#include <string>

namespace varn {

/// The outcome of an install run from the command line, and whether Ctrl-C came while it ran.
struct InterruptibleOutcome {
    CommandOutcome outcome;
    bool interrupted = false;
};

/// Runs the verbs' commands through the same bridge and command table as the page.
class CliBridge {
  public:
    /// Whether the commands' events reach the output (install progress) or are dropped.
    enum class Events { Dropped, Shown };

    /// Failures are reported to `output`.
    CliBridge(CliOutput& output, Events events);
    /// The answer is in; its task's thread is ending. The process leaves only once it has.
    ~CliBridge() { m_runner.join_all(); }
    CliBridge(const CliBridge&) = delete;
    CliBridge& operator=(const CliBridge&) = delete;

    /// The command's result, or nothing once its error text has been reported.
    std::optional<Json> run(const std::string& command, Json args = Json::object());

    /// Runs install_plugin for the catalogue row `plugin` and waits for it. Ctrl-C meanwhile is
    /// taken over: it cancels the install through cancel_install, and the outcome says it came.
    InterruptibleOutcome install(const Json& plugin);

  private:
    CliOutput& m_output;
    TaskRunner m_runner;
    CommandBridge m_bridge;
};

} // namespace varn
