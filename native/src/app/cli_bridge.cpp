#include "app/cli_bridge.h"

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

InterruptibleOutcome CliBridge::install(const Json& plugin) {
    const std::string slug = plugin.value("slug", "");
    // Shared with the responder, which the task holds until it has answered.
    auto answered = std::make_shared<std::promise<CommandOutcome>>();
    auto outcome = answered->get_future();
    const InterruptWatch interrupts;
    // install_plugin is a command of the table, so the bridge always takes it.
    (void)m_bridge.dispatch("install_plugin", Json{{"plugin", plugin}},
                            [answered](CommandOutcome result) { answered->set_value(std::move(result)); });
    bool cancelled = false;
    while (outcome.wait_for(interrupt_poll) != std::future_status::ready) {
        // Asked again until it takes: an interrupt may come before the install has registered.
        if (interrupts.interrupted() && !cancelled) {
            const auto taken = m_bridge.call("cancel_install", Json{{"slug", slug}});
            cancelled = taken && *taken == Json(true);
        }
    }
    return {outcome.get(), interrupts.interrupted()};
}

} // namespace varn
