/*
 * Defines the table of commands that the bridge dispatches, and the adapters between JSON and the
 * typed functions behind it. An adapter that takes arguments decodes them first and returns the
 * decoding error before doing any work; then it calls the typed function and turns the result back
 * into JSON. Installs, repairs and Update all share one `RunningInstalls`, in which each registers
 * its plug-in's slug. `cancel_install` looks up the same registry, which is how it reaches work
 * running on another thread.
 */
#include "app/hub_commands.h"

#include "app/locations.h"
#include "app/open_url_command.h"
#include "app/running_installs.h"
#include "plugins/catalog.h"
#include "plugins/plugin_commands.h"
#include "service/records.h"
#include "service/session_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace varn {

namespace {

// Turns a command's typed outcome into the bridge's JSON outcome.
template <typename T, typename ToJson>
CommandOutcome answer(std::expected<T, std::string> outcome, ToJson to_json_value) {
    // An error passes through unchanged; the converter is called only with a value that is there.
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    return to_json_value(*outcome);
}

// For commands with nothing to report: success is JSON null, which a caller can still tell from an
// error.
CommandOutcome answer_null(std::expected<void, std::string> outcome) {
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    return Json(nullptr);
}

// These are std::function objects because `command_arg` deduces its result type from that
// parameter; a bare function such as `decode_text` would not match the template.
const std::function<std::expected<std::string, std::string>(const Json&)> text_arg = decode_text;
const std::function<std::expected<Plugin, std::string>(const Json&)> plugin_arg = decode_plugin;
const std::function<std::expected<std::vector<std::string>, std::string>(const Json&)> text_list_arg =
    decode_text_list;
const std::function<std::expected<bool, std::string>(const Json&)> flag_arg = decode_flag;

// The arguments are decoded in turn, so when both are missing the error names `email`.
CommandOutcome run_sign_in(const CommandContext& context, const Json& args) {
    auto email = command_arg(args, "sign_in", "email", text_arg);
    if (!email)
        return std::unexpected(email.error());
    auto password = command_arg(args, "sign_in", "password", text_arg);
    if (!password)
        return std::unexpected(password.error());
    return answer(sign_in(context, *email, *password), [](const Account& a) { return to_json(a); });
}

// Having no account to restore is a success with null rather than an error.
CommandOutcome run_restore_session(const CommandContext& context, const Json&) {
    return answer(restore_session(context),
                  [](const std::optional<Account>& a) { return a ? to_json(*a) : Json(nullptr); });
}

// There is no outcome to convert here: the answer is null unless something throws, which the
// bridge turns into an error text.
CommandOutcome run_sign_out(const CommandContext& context, const Json&) {
    sign_out(context);
    return Json(nullptr);
}

CommandOutcome run_fetch_catalog(const CommandContext& context, const Json&) {
    return fetch_catalog(context);
}

// An unknown total is sent as null, so a listener must be ready for `done` without an end value,
// for example done 500 and total null. A resume without an attempt number is sent as attempt 1.
Json progress_event(const std::string& slug, const InstallProgress& progress) {
    Json event{{"slug", slug},
               {"phase", std::string(phase_name(progress.phase))},
               {"done", progress.done},
               {"total", progress.total ? Json(*progress.total) : Json(nullptr)}};
    // Only a resume counts its attempts; every other event keeps its four members.
    if (progress.phase == InstallPhase::Resume)
        event["attempt"] = progress.attempt.value_or(1);
    return event;
}

// Installs under the entry that `cancel_install` reaches, sending the progress as
// `install_progress` events.
std::expected<std::string, std::string> watched_install(const RunningInstalls::Entry& running,
                                                        const CommandContext& context, const Plugin& plugin,
                                                        bool keep_added_files = false) {
    // The flag comes from the registered entry, so a cancel that reaches the entry is seen by this
    // install. The callbacks are set only when there is a sink for events.
    InstallControl control{{}, running.flag(), {}, keep_added_files};
    if (context.events) {
        // The context is captured by reference, so the callbacks must not be used after this
        // function returns; the slug is copied.
        control.on_progress = [&context, slug = plugin.slug](const InstallProgress& progress) {
            context.events("install_progress", progress_event(slug, progress));
        };
        control.on_foreign_kept = [&context,
                                   slug = plugin.slug](const std::string& kept_at,
                                                       const std::optional<std::string>& taken_from) {
            Json event{{"slug", slug}, {"path", kept_at}};
            // `taken_from` is left out when unknown, instead of being sent as null.
            if (taken_from)
                event["taken_from"] = *taken_from;
            context.events("bundle_kept", event);
        };
    }
    return install_plugin(context, plugin, control);
}

// install_plugin, and repair_plugin: an install that carries the files the user added to the
// bundle into the new one.
CommandOutcome run_install_plugin(RunningInstalls& installs, const CommandContext& context, const Json& args,
                                  const char* command = "install_plugin", bool keep_added_files = false) {
    // The command name is passed in so that a decoding error names `repair_plugin` when that is
    // what was called.
    auto plugin = command_arg(args, command, "plugin", plugin_arg);
    if (!plugin)
        return std::unexpected(plugin.error());
    // Registered before the install starts and held until this function returns, so the slug can
    // be cancelled for the whole install. It has to follow the decoding, which supplies the slug.
    const RunningInstalls::Entry running(installs, plugin->slug);
    return answer(watched_install(running, context, *plugin, keep_added_files),
                  [](const std::string& version) { return Json(version); });
}

// One plug-in of an Update all run: queued under its slug from the start, so that
// `cancel_install` takes it out while it waits; no entry when it is passed by, `skipped` saying why.
struct QueuedUpdate {
    // Points into the catalogue the row came from, which must therefore outlive the queue.
    const Plugin* plugin;
    std::unique_ptr<RunningInstalls::Entry> entry;
    const char* skipped = nullptr;
};

// What Update all answers for, each slug once, in the catalogue's order: the rows whose state is
// "update" (of those in `only`, when given), pinned ones to be passed by as "pinned", and the rows
// named in `only` that are up to date, passed by as "current".
std::vector<QueuedUpdate> update_candidates(const CatalogView& catalog,
                                            const std::optional<std::vector<std::string>>& only) {
    // Example: with `only` naming a, b and c, where a and b have updates, b is pinned and c is up
    // to date, the result is a to install, b "pinned" and c "current". Without `only`, c is left
    // out altogether.
    std::vector<QueuedUpdate> candidates;
    std::set<std::string> taken;
    for (const PluginView& row : catalog.plugins) {
        const bool named = only && std::ranges::find(*only, row.plugin.slug) != only->end();
        const bool update = row.state == "update" && (!only || named);
        const bool current = row.state == "current" && named;
        // The slug is recorded only for a row that qualifies, since `||` stops before the insert
        // otherwise. A row that does not qualify thus leaves its slug free for a later one.
        if (!(update || current) || !taken.insert(row.plugin.slug).second)
            continue;
        // Up to date is tested first, so a row that is both pinned and up to date is passed by as
        // "current".
        const char* skipped = current ? "current" : (row.pinned ? "pinned" : nullptr);
        candidates.push_back({&row.plugin, nullptr, skipped});
    }
    return candidates;
}

// Every updatable row, one after the other; a failure is noted and the next one goes ahead. Pinned
// and up-to-date plug-ins are passed by, as is one that is installing already, and one whose
// install was cancelled while it waited is not started.
CommandOutcome run_update_all(RunningInstalls& installs, const CommandContext& context, const Json& args) {
    std::optional<std::vector<std::string>> only;
    // Missing or null `slugs` means no restriction. An empty list is different: it matches no row,
    // so the answer is an empty array.
    if (args.is_object() && args.contains("slugs") && !args.at("slugs").is_null()) {
        auto slugs = command_arg(args, "update_all", "slugs", text_list_arg);
        if (!slugs)
            return std::unexpected(slugs.error());
        only = std::move(*slugs);
    }
    // Without a catalogue there is nothing to go through, so this failure fails the whole command,
    // unlike that of a single plug-in below.
    auto catalog = load_catalog(context);
    if (!catalog)
        return std::unexpected(std::move(catalog.error().text));
    std::vector<QueuedUpdate> queue = update_candidates(*catalog, only);
    // The whole queue is registered before the first install starts, so a plug-in still waiting
    // can already be cancelled. Since candidates have distinct slugs, a slug that is already held
    // belongs to another command's install, not to an earlier row of this queue.
    for (QueuedUpdate& update : queue) {
        if (update.skipped)
            continue;
        if (installs.holds(update.plugin->slug))
            update.skipped = "installing";
        else
            update.entry = std::make_unique<RunningInstalls::Entry>(installs, update.plugin->slug);
    }
    // One object per candidate, in queue order: its slug plus exactly one of `version`, `error` or
    // `skipped`.
    Json results = Json::array();
    for (QueuedUpdate& update : queue) {
        const Plugin& plugin = *update.plugin;
        if (update.skipped) {
            results.push_back(Json{{"slug", plugin.slug}, {"skipped", update.skipped}});
            continue;
        }
        // The flag is read when the turn comes, so a cancel that arrived during the wait gives the
        // cancelled text as this row's error without starting the install.
        auto installed =
            update.entry->flag()->cancelled()
                ? std::expected<std::string, std::string>(std::unexpected(install_cancelled_text))
                : watched_install(*update.entry, context, plugin);
        // Let go as soon as this plug-in is done; otherwise its slug would stay registered while
        // the rest of the queue runs.
        update.entry.reset();
        results.push_back(installed ? Json{{"slug", plugin.slug}, {"version", *installed}}
                                    : Json{{"slug", plugin.slug}, {"error", installed.error()}});
    }
    return results;
}

// A command that takes the `plugin` argument as `install_plugin` does.
template <typename Result, typename Run, typename ToJson>
CommandOutcome with_plugin(const char* command, const Json& args, Run run, ToJson to_json_value) {
    // The caller names `Result` explicitly, so whatever `run` returns is converted to the one
    // expected type from which `answer` can deduce its parameter.
    auto plugin = command_arg(args, command, "plugin", plugin_arg);
    if (!plugin)
        return std::unexpected(plugin.error());
    return answer(std::expected<Result, std::string>(run(*plugin)), to_json_value);
}

CommandOutcome run_cancel_install(RunningInstalls& installs, const Json& args) {
    auto slug = command_arg(args, "cancel_install", "slug", text_arg);
    if (!slug)
        return std::unexpected(slug.error());
    // The boolean is an answer, not an error: the command line's install repeats the call until it
    // gets true, as its first cancel may come before the install has registered.
    return Json(installs.cancel(*slug));
}

CommandOutcome run_uninstall_plugin(const CommandContext& context, const Json& args) {
    auto plugin = command_arg(args, "uninstall_plugin", "plugin", plugin_arg);
    if (!plugin)
        return std::unexpected(plugin.error());
    return answer_null(uninstall_plugin(context, *plugin));
}

// Both arguments are decoded before anything is stored, so a call with a bad `pinned` changes
// nothing.
CommandOutcome run_pin_plugin(const CommandContext& context, const Json& args) {
    auto slug = command_arg(args, "pin_plugin", "slug", text_arg);
    if (!slug)
        return std::unexpected(slug.error());
    auto pinned = command_arg(args, "pin_plugin", "pinned", flag_arg);
    if (!pinned)
        return std::unexpected(pinned.error());
    return answer_null(pin_plugin(context, *slug, *pinned));
}

CommandOutcome run_check_for_update(const CommandContext& context, const Json&) {
    return check_for_update(context);
}

// Needs nothing from the context; the text is handed to `open_url` as decoded, and an error from
// there becomes the command's.
CommandOutcome run_open_url(const CommandContext&, const Json& args) {
    auto url = command_arg(args, "open_url", "url", text_arg);
    if (!url)
        return std::unexpected(url.error());
    return answer_null(open_url(*url));
}

CommandOutcome run_paths_info(const CommandContext& context, const Json&) {
    return paths_info(context.locations);
}

} // namespace

// Each call makes a table with a registry of its own, so a cancel reaches only installs started
// through the same table.
std::vector<CommandSpec> hub_commands() {
    // Shared by the installs this table runs and the cancels it takes.
    auto installs = std::make_shared<RunningInstalls>();
    // The lambdas hold the registry by shared pointer, and the bridge copies a command's body into
    // its task, so the registry outlives the table if an install is still running.
    // `cancel_install` is inline and so needs no thread of its own to reach a running install.
    return {
        {"sign_in", CommandRun::Task, run_sign_in},
        {"sign_out", CommandRun::Task, run_sign_out},
        {"restore_session", CommandRun::Task, run_restore_session},
        {"fetch_catalog", CommandRun::Task, run_fetch_catalog},
        {"install_plugin", CommandRun::Task,
         [installs](const CommandContext& context, const Json& args) {
             return run_install_plugin(*installs, context, args);
         }},
        {"repair_plugin", CommandRun::Task,
         [installs](const CommandContext& context, const Json& args) {
             return run_install_plugin(*installs, context, args, "repair_plugin", true);
         }},
        {"cancel_install", CommandRun::Inline,
         [installs](const CommandContext&, const Json& args) { return run_cancel_install(*installs, args); }},
        {"update_all", CommandRun::Task,
         [installs](const CommandContext& context, const Json& args) {
             return run_update_all(*installs, context, args);
         }},
        {"rollback_plugin", CommandRun::Task,
         [](const CommandContext& context, const Json& args) {
             return with_plugin<std::optional<std::string>>(
                 "rollback_plugin", args,
                 [&](const Plugin& plugin) { return rollback_plugin(context, plugin); },
                 [](const std::optional<std::string>& version) {
                     // Null tells the caller that the rollback succeeded without a version to
                     // name.
                     return version ? Json(*version) : Json(nullptr);
                 });
         }},
        {"verify_plugin", CommandRun::Task,
         [](const CommandContext& context, const Json& args) {
             return with_plugin<Json>(
                 "verify_plugin", args, [&](const Plugin& plugin) { return verify_plugin(context, plugin); },
                 [](const Json& verdict) { return verdict; });
         }},
        {"installed_details", CommandRun::Task,
         [](const CommandContext& context, const Json&) {
             return CommandOutcome(installed_details(context));
         }},
        {"cached_catalog", CommandRun::Task,
         [](const CommandContext& context, const Json&) { return CommandOutcome(cached_catalog(context)); }},
        {"catalog_or_kept", CommandRun::Task,
         [](const CommandContext& context, const Json&) { return CommandOutcome(catalog_or_kept(context)); }},
        {"uninstall_plugin", CommandRun::Task, run_uninstall_plugin},
        {"pin_plugin", CommandRun::Task, run_pin_plugin},
        {"check_for_update", CommandRun::Task, run_check_for_update},
        {"open_url", CommandRun::Inline, run_open_url},
        {"paths_info", CommandRun::Inline, run_paths_info},
    };
}

} // namespace varn
