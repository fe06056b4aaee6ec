#include "cli/cli_bridge.h"

#include "app/hub_commands.h"
#include "app/production_context.h"
#include "platform/interrupt.h"

#include <chrono>
#include <future>
#include <memory>

namespace varn {

namespace {

// How often the wait for an install looks for an interrupt; short enough to feel immediate.
constexpr std::chrono::milliseconds interrupt_poll{50};

} // namespace

CliBridge::CliBridge(CliOutput& output, Events events)
    : m_output(output), m_bridge(production_context, hub_commands(), m_runner) {
    if (events == Events::Shown)
        m_bridge.set_event_sink(output.events());
}

std::optional<Json> CliBridge::run(const std::string& command, Json args) {
    auto outcome = m_bridge.call(command, std::move(args));
    if (!outcome) {
        m_output.fail(outcome.error());
        return std::nullopt;
    }
    return std::move(*outcome);
}

CommandOutcome CliBridge::call(const std::string& command, Json args) {
    return m_bridge.call(command, std::move(args));
}

InterruptibleOutcome CliBridge::install(const Json& plugin) {
    return run_interruptibly("install_plugin", Json{{"plugin", plugin}}, {plugin.value("slug", "")});
}

InterruptibleOutcome CliBridge::update_all(const std::vector<std::string>& slugs) {
    return run_interruptibly("update_all", Json{{"slugs", slugs}}, slugs);
}

// Runs an install command and waits for it, cancelling each of `slugs` once Ctrl-C has come.
InterruptibleOutcome CliBridge::run_interruptibly(const std::string& command, Json args,
                                                  const std::vector<std::string>& slugs) {
    // Shared with the responder, which the task holds until it has answered.
    auto answered = std::make_shared<std::promise<CommandOutcome>>();
    auto outcome = answered->get_future();
    const InterruptWatch interrupts;
    // The install commands are in the table, so the bridge always takes them.
    (void)m_bridge.dispatch(command, std::move(args),
                            [answered](CommandOutcome result) { answered->set_value(std::move(result)); });
    std::set<std::string> cancelled;
    while (outcome.wait_for(interrupt_poll) != std::future_status::ready) {
        if (!interrupts.interrupted())
            continue;
        // Asked again until it takes: an interrupt may come before the run has registered its
        // installs. One that has ended already never takes, which does no harm.
        for (const std::string& target : slugs) {
            if (cancelled.contains(target))
                continue;
            const auto taken = m_bridge.call("cancel_install", Json{{"slug", target}});
            if (taken && *taken == Json(true))
                cancelled.insert(target);
        }
    }
    return {outcome.get(), interrupts.interrupted(), std::move(cancelled)};
}

} // namespace varn
