/*
 * Finds a command by name, runs its body and hands the outcome to a responder. `dispatch` runs
 * inline commands on the caller's thread and gives the others to the task runner; `call` builds on
 * it and turns the responder into a wait. In both cases the body runs through `run_guarded`, so
 * exceptions arrive as error texts like other failures. The remaining functions word the errors
 * and decode single arguments for the command bodies.
 */
#include "app/command_bridge.h"

#include "base/strict_json.h"

#include <future>
#include <memory>

namespace varn {

CommandBridge::CommandBridge(ContextSource context, std::vector<CommandSpec> commands, TaskRunner& runner)
    : m_context(std::move(context)), m_commands(std::move(commands)), m_runner(runner) {}

namespace {

// A body must never take the process down; anything it throws becomes its error text.
CommandOutcome run_guarded(const CommandSpec& spec, const CommandContext& context, const Json& args) {
    // This matters most on a task's thread, where an escaping exception would end the process and
    // leave a waiting `call` without an answer.
    try {
        return spec.body(context, args);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        return std::unexpected(unexpected_failure_text(spec.name));
    }
}

} // namespace

bool CommandBridge::dispatch(std::string_view name, Json args, CommandResponder respond) {
    const CommandSpec* spec = nullptr;
    for (const auto& candidate : m_commands) {
        if (candidate.name == name) {
            spec = &candidate;
            break;
        }
    }
    if (spec == nullptr) {
        return false;
    }
    CommandContext context = m_context();
    // A sink set on the bridge replaces the one from the context source; without one, the
    // context's own stays.
    if (m_events)
        context.events = m_events;
    if (spec->run == CommandRun::Inline) {
        respond(run_guarded(*spec, context, args));
        return true;
    }
    // The task owns everything it needs; the bridge keeps no handle to it. The responder is
    // shared so that a task that cannot start can still be answered.
    auto responder = std::make_shared<CommandResponder>(std::move(respond));
    // The spec is copied along with its body, so whatever the body captured stays alive while the
    // task runs.
    auto started = m_runner.spawn([spec = *spec, context = std::move(context), args = std::move(args),
                                   responder] { (*responder)(run_guarded(spec, context, args)); });
    if (!started) {
        (*responder)(std::unexpected(not_started_text(spec->name, started.error())));
    }
    // True means the name was known and the responder is taken care of, even when the task could
    // not start.
    return true;
}

CommandOutcome CommandBridge::call(std::string_view name, Json args) {
    // Shared with the responder, which a task may still hold when a caller has stopped waiting.
    auto answered = std::make_shared<std::promise<CommandOutcome>>();
    // For an inline command the promise is already fulfilled when `dispatch` returns; for a task,
    // `get` below blocks until its thread has answered.
    auto answer = answered->get_future();
    if (!dispatch(name, std::move(args),
                  [answered](CommandOutcome outcome) { answered->set_value(std::move(outcome)); })) {
        return std::unexpected(unknown_command_text(name));
    }
    return answer.get();
}

std::string unexpected_failure_text(std::string_view name) {
    return "The command `" + std::string(name) + "` failed with an unexpected error.";
}

std::string not_started_text(std::string_view name, std::string_view reason) {
    return "The command `" + std::string(name) + "` could not be started: " + std::string(reason);
}

std::string unknown_command_text(std::string_view name) {
    return "Unknown command `" + std::string(name) + "`.";
}

std::string invalid_args_text(std::string_view command, std::string_view name, std::string_view reason) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

std::expected<std::string, std::string> decode_text(const Json& value) {
    if (!value.is_string()) {
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a string");
    }
    return value.get<std::string>();
}

std::expected<bool, std::string> decode_flag(const Json& value) {
    if (!value.is_boolean()) {
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a boolean");
    }
    return value.get<bool>();
}

std::expected<std::vector<std::string>, std::string> decode_text_list(const Json& value) {
    if (!value.is_array()) {
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected a sequence of strings");
    }
    std::vector<std::string> texts;
    // One item that is not a string fails the whole list, so a caller never gets part of it.
    for (const Json& item : value) {
        auto text = decode_text(item);
        if (!text)
            return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
    }
    return texts;
}

} // namespace varn
