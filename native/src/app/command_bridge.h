#pragma once

#include "app/command_context.h"
#include "base/json.h"
#include "app/task_runner.h"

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

/// Routes the page's calls by exact command name to their bodies.
class CommandBridge {
  public:
    CommandBridge(CommandContext context, std::vector<CommandSpec> commands, TaskRunner& runner);

    /// Runs an inline command before returning, or starts a task command and returns at once.
    /// Returns false, running nothing, when `name` is not a command.
    bool dispatch(std::string_view name, Json args, CommandResponder respond);

  private:
    CommandContext m_context;
    std::vector<CommandSpec> m_commands;
    TaskRunner& m_runner;
};

/// The shell's text for a name that is not a command.
std::string unknown_command_text(std::string_view name);

/// Decodes argument `name` of `command` with `decode`; a missing member or a decoding failure
/// gives "invalid args `NAME` for command `COMMAND`: REASON".
template <typename T>
std::expected<T, std::string>
command_arg(const Json& args, std::string_view command, std::string_view name,
            const std::function<std::expected<T, std::string>(const Json&)>& decode);

std::string invalid_args_text(std::string_view command, std::string_view name, std::string_view reason);

/// Decoder for a text argument.
std::expected<std::string, std::string> decode_text(const Json& value);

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
