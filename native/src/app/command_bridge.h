#pragma once

#include "app/task_runner.h"
#include "base/json.h"
#include "service/command_context.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

/// A command's outcome: its JSON result, or the one user-facing error text.
using CommandOutcome = std::expected<Json, std::string>;

/// Where a command body runs: to completion inside the dispatch, or as a detached task.
enum class CommandRun { Inline, Task };

struct CommandSpec {
    std::string_view name;
    CommandRun run;
    /// Decodes its own arguments (see `command_arg`) and runs the command.
    std::function<CommandOutcome(const CommandContext&, const Json& args)> body;
};

/// Called exactly once with the outcome of a dispatched call. For a task command it is called on
/// the task's thread; the shell moves the answer to its own thread.
using CommandResponder = std::function<void(CommandOutcome)>;

/// Makes the context of one call; asked afresh for every dispatch, so each command sees the
/// world as it is when it starts.
using ContextSource = std::function<CommandContext()>;

/// Routes calls by exact command name to their bodies: the page's through the shell, and those
/// of the command-line entry and the tests through `call`.
class CommandBridge {
  public:
    CommandBridge(ContextSource context, std::vector<CommandSpec> commands, TaskRunner& runner);

    /// Runs an inline command before returning, or starts a task command and returns at once.
    /// Returns false, running nothing, when `name` is not a command.
    bool dispatch(std::string_view name, Json args, CommandResponder respond);

    /// Sends the events of every later call to `events` (the shell's page, the command line).
    void set_event_sink(EventSink events) { m_events = std::move(events); }

    /// Runs the command and waits for its outcome; a name that is not a command fails with
    /// `unknown_command_text`.
    [[nodiscard]] CommandOutcome call(std::string_view name, Json args = Json::object());

  private:
    ContextSource m_context;
    std::vector<CommandSpec> m_commands;
    TaskRunner& m_runner;
    EventSink m_events;
};

/// The shell's text for a name that is not a command.
std::string unknown_command_text(std::string_view name);

/// The text of a command whose body threw something that is no exception.
std::string unexpected_failure_text(std::string_view name);

/// The text of a task command for which no thread could be started.
std::string not_started_text(std::string_view name, std::string_view reason);

/// Decodes argument `name` of `command` with `decode`; a missing member or a decoding failure
/// gives "invalid args `NAME` for command `COMMAND`: REASON".
template <typename T>
std::expected<T, std::string>
command_arg(const Json& args, std::string_view command, std::string_view name,
            const std::function<std::expected<T, std::string>(const Json&)>& decode);

std::string invalid_args_text(std::string_view command, std::string_view name, std::string_view reason);

/// Decoder for a text argument.
std::expected<std::string, std::string> decode_text(const Json& value);

/// Decoder for a true-or-false argument.
std::expected<bool, std::string> decode_flag(const Json& value);

/// Decoder for an argument that is a list of texts.
std::expected<std::vector<std::string>, std::string> decode_text_list(const Json& value);

template <typename T>
std::expected<T, std::string>
command_arg(const Json& args, std::string_view command, std::string_view name,
            const std::function<std::expected<T, std::string>(const Json&)>& decode) {
    if (!args.is_object()) {
        return std::unexpected(
            invalid_args_text(command, name, "invalid type: expected an object of arguments"));
    }
    auto member = args.find(name);
    if (member == args.end()) {
        return std::unexpected(invalid_args_text(command, name, "missing field `" + std::string(name) + "`"));
    }
    auto decoded = decode(*member);
    if (!decoded) {
        return std::unexpected(invalid_args_text(command, name, decoded.error()));
    }
    return decoded;
}

} // namespace varn
