#pragma once

#include "app/command_bridge.h"
#include "app/task_runner.h"
#include "cli/cli_output.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varn {

/// The outcome of an install run from the command line, whether Ctrl-C came while it ran, and the
/// slugs whose installs it cancelled.
struct InterruptibleOutcome {
    CommandOutcome outcome;
    bool interrupted = false;
    std::set<std::string> cancelled{};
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

    /// Runs update_all on `slugs` and waits for it. Ctrl-C meanwhile cancels the install under way
    /// and takes every waiting one out of the run, so that nothing more changes.
    InterruptibleOutcome update_all(const std::vector<std::string>& slugs);

    /// The command's outcome, with a failure left for the caller to report or to pass over.
    CommandOutcome call(const std::string& command, Json args = Json::object());

  private:
    InterruptibleOutcome run_interruptibly(const std::string& command, Json args,
                                           const std::vector<std::string>& slugs);

    CliOutput& m_output;
    TaskRunner m_runner;
    CommandBridge m_bridge;
};

} // namespace varn
