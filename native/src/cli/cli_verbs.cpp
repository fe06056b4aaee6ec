// The verbs of varn-hub-cli: each runs the page's commands and answers for people or in JSON.

#include "cli/cli_verbs.h"

#include "base/identity.h"
#include "base/size_text.h"
#include "base/strict_json.h"
#include "cli/cli_bridge.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "plugins/catalog.h"
#include "plugins/hub_version.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace varn {

namespace {

// Runs one command through the bridge and prints its JSON answer, whatever the output mode.
int invoke(CliOutput& output, const std::string& command, const std::string& args_text) {
    auto args = parse_strict_json(args_text);
    if (!args)
        return output.fail("The arguments are not valid JSON: " + args.error().reason);
    if (!args->is_object())
        return output.fail("The arguments must be a JSON object.");
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto result = bridge.run(command, std::move(*args));
    if (!result)
        return cli_failed;
    output.answer(*result, dump_compact(*result) + "\n");
    return cli_done;
}

std::optional<std::string> ask(const char* question) {
    std::cerr << question << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return line;
}

int sign_in(CliOutput& output) {
    const auto email = ask("E-mail: ");
    if (!email)
        return output.fail("No e-mail address was entered.");
    const auto password = read_hidden_line("Password: ");
    if (!password)
        return output.fail("No password was entered.");
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto account = bridge.run("sign_in", Json{{"email", *email}, {"password", *password}});
    if (!account)
        return cli_failed;
    output.answer(*account, "Signed in as " + text_or(member(*account, "email"), "") + ".\n");
    return cli_done;
}

int sign_out(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto result = bridge.run("sign_out");
    if (!result)
        return cli_failed;
    output.answer(*result, "Signed out.\n");
    return cli_done;
}

// How many characters a UTF-8 text shows, for lining up columns.
std::size_t shown_width(const std::string& text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string table_text(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], shown_width(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size())
                text += std::string(widths[i] - shown_width(row[i]) + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

// A row's state, with "(pinned)" after it for a plug-in that update --all passes by.
std::string state_text(const Json& plugin) {
    const std::string state = text_or(member(plugin, "state"), "");
    return member(plugin, "pinned") == true ? state + " (pinned)" : state;
}

std::string catalog_text(const Json& catalog) {
    std::string text = "Signed in as " + text_or(member(member(catalog, "account"), "email"), "") + "\n" +
                       "VST3 folder: " + text_or(member(catalog, "vst3_dir"), "") + "\n\n";
    std::vector<std::vector<std::string>> rows = {{"SLUG", "NAME", "INSTALLED", "LATEST", "STATE"}};
    for (const Json& plugin : member(catalog, "plugins")) {
        const Json& latest = member(plugin, "latest");
        rows.push_back({text_or(member(plugin, "slug"), ""), text_or(member(plugin, "name"), ""),
                        text_or(member(plugin, "installed"), "-"),
                        latest.is_object() ? text_or(member(latest, "version"), "-") : "-",
                        state_text(plugin)});
    }
    return text + table_text(rows);
}

int list(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto at_hand = bridge.run("catalog_or_kept");
    if (!at_hand)
        return cli_failed;
    const Json& catalog = member(*at_hand, "catalog");
    if (!member(*at_hand, "offline") == true) {
        output.answer(catalog, catalog_text(catalog));
        return cli_done;
    }
    const std::string fetched_at = text_or(member(*at_hand, "fetched_at"), "");
    output.answer(Json{{"offline", true}, {"fetched_at", fetched_at}, {"catalog", catalog}},
                  offline_notice(OfflineUse::Showing, fetched_at) + "\n" + catalog_text(catalog));
    return cli_done;
}

// The catalogue for the verbs that work on what is already installed (remove, rollback, verify):
// when the hub cannot be reached, the one kept from the last time it loaded, saying so, as the page
// does. Any other failure is reported.
std::optional<Json> catalog_for_library(CliOutput& output, CliBridge& bridge) {
    const auto at_hand = bridge.run("catalog_or_kept");
    if (!at_hand)
        return std::nullopt;
    if (member(*at_hand, "offline") == true) {
        const std::string fetched_at = text_or(member(*at_hand, "fetched_at"), "");
        output.answer(Json{{"offline", true}, {"fetched_at", fetched_at}},
                      offline_notice(OfflineUse::Using, fetched_at) + "\n");
    }
    return member(*at_hand, "catalog");
}

// The catalogue row of `slug`, which install_plugin and uninstall_plugin take as their plug-in.
std::optional<Json> catalog_row(const Json& catalog, const std::string& slug) {
    for (const Json& plugin : member(catalog, "plugins")) {
        if (text_or(member(plugin, "slug"), "") == slug)
            return plugin;
    }
    return std::nullopt;
}

std::string not_in_catalog_text(const std::string& slug) {
    return "No plug-in with the slug \"" + slug + "\" is in the catalogue.";
}

// The row of `slug` for a verb on one installed plug-in (rollback, pin), from the catalogue that
// catalog_for_library gives; else the exit status of a failure already told.
std::expected<Json, int> library_row(CliOutput& output, CliBridge& bridge, const std::string& slug) {
    const auto catalog = catalog_for_library(output, bridge);
    if (!catalog)
        return std::unexpected(cli_failed);
    auto plugin = catalog_row(*catalog, slug);
    if (!plugin)
        return std::unexpected(output.fail(not_in_catalog_text(slug)));
    return std::move(*plugin);
}

// What a finished install says in text: "Installed Verb FX 1.0." or "Updated Verb FX to 1.0.".
enum class InstallWording { Installed, Updated };

std::string installed_text(InstallWording wording, const std::string& name, const std::string& version) {
    return wording == InstallWording::Installed ? "Installed " + name + " " + version + ".\n"
                                                : "Updated " + name + " to " + version + ".\n";
}

// Installs each slug in turn, stopping at the first failure or at Ctrl-C.
int install(CliOutput& output, const std::vector<std::string>& slugs, InstallWording wording) {
    CliBridge bridge(output, CliBridge::Events::Shown);
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return cli_failed;
    for (const std::string& slug : slugs) {
        const auto plugin = catalog_row(*catalog, slug);
        if (!plugin)
            return output.fail(not_in_catalog_text(slug));
        const auto [version, interrupted, cancelled] = bridge.install(*plugin);
        if (!version)
            return interrupted ? output.interrupted(version.error()) : output.fail(version.error());
        output.answer(Json{{"event", "result"}, {"slug", slug}, {"version", *version}},
                      installed_text(wording, text_or(member(*plugin, "name"), slug), text_or(*version, "")));
        // An install that had got past its last point of return finished; the rest do not start.
        if (interrupted)
            return interrupted_exit_status;
    }
    return cli_done;
}

// The entry of `slug` in installed_details' answer.
std::optional<Json> installed_entry(const Json& details, const std::string& slug) {
    if (details.is_array()) {
        for (const Json& entry : details) {
            if (entry.is_object() && text_or(member(entry, "slug"), "") == slug)
                return entry;
        }
    }
    return std::nullopt;
}

// Says what a removal is about to delete, when the install's record knows its folder: the bundle,
// and the version kept for a roll-back.
void tell_what_is_deleted(CliOutput& output, const Json& details, const std::string& slug) {
    const auto entry = installed_entry(details, slug);
    if (!entry || !member(*entry, "path").is_string() || !member(*entry, "size_bytes").is_number_unsigned())
        return;
    const auto size = member(*entry, "size_bytes").get<std::uint64_t>();
    const std::string path = member(*entry, "path").get<std::string>();
    Json line{{"event", "deletes"}, {"slug", slug}, {"path", path}, {"size_bytes", size}};
    std::string text = "Deletes " + size_text(size) + " at " + path;
    const Json& previous = member(*entry, "previous");
    const Json& previous_size = member(*entry, "previous_size_bytes");
    if (previous.is_string() && previous_size.is_number_unsigned()) {
        line["previous"] = previous;
        line["previous_size_bytes"] = previous_size;
        text += " and the kept version " + previous.get<std::string>() + " (" +
                size_text(previous_size.get<std::uint64_t>()) + ")";
    }
    output.answer(line, text + "\n");
}

int remove(CliOutput& output, const std::vector<std::string>& slugs) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto catalog = catalog_for_library(output, bridge);
    if (!catalog)
        return cli_failed;
    // Only for telling what goes; a removal does not depend on it.
    const Json details = bridge.call("installed_details").value_or(Json());
    for (const std::string& slug : slugs) {
        const auto plugin = catalog_row(*catalog, slug);
        if (!plugin)
            return output.fail(not_in_catalog_text(slug));
        tell_what_is_deleted(output, details, slug);
        if (!bridge.run("uninstall_plugin", Json{{"plugin", *plugin}}))
            return cli_failed;
        output.answer(Json{{"event", "result"}, {"slug", slug}},
                      "Removed " + text_or(member(*plugin, "name"), slug) + ".\n");
    }
    return cli_done;
}

// The name of `slug` in a catalogue, or the slug when the catalogue does not have it.
std::string name_in(const Json& catalog, const std::string& slug) {
    const auto row = catalog_row(catalog, slug);
    return row ? text_or(member(*row, "name"), slug) : slug;
}

// The slugs of the catalogue's rows whose state is "update".
std::vector<std::string> updatable_slugs(const Json& catalog) {
    std::vector<std::string> slugs;
    const auto plugins = catalog.find("plugins");
    if (plugins == catalog.end() || !plugins->is_array())
        return slugs;
    for (const Json& row : *plugins) {
        if (row.is_object() && text_or(member(row, "state"), "") == "update")
            slugs.push_back(text_or(member(row, "slug"), ""));
    }
    return slugs;
}

// What update_all answered for one plug-in (whose catalogue row is `row`), as a line.
std::string update_result_text(const Json& result, const Json& row, const std::string& name) {
    if (result.contains("version"))
        return installed_text(InstallWording::Updated, name, text_or(member(result, "version"), ""));
    const Json& skipped = member(result, "skipped");
    if (skipped == "pinned")
        return "Skipped " + name + ": it is pinned at " + text_or(member(row, "installed"), "") + ".\n";
    if (skipped == "current")
        return "Skipped " + name + ": it is up to date.\n";
    if (skipped.is_string())
        return "Skipped " + name + ": it is being installed already.\n";
    return "Could not update " + name + ": " + text_or(member(result, "error"), "") + "\n";
}

// Runs update_all on the plug-ins the catalogue has updates for: a line per plug-in, and status 1
// when any failed.
int update_all(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Shown);
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return cli_failed;
    auto [results, interrupted, cancelled] = bridge.update_all(updatable_slugs(*catalog));
    if (!results)
        return interrupted ? output.interrupted(results.error()) : output.fail(results.error());
    bool failed = false;
    for (const Json& result : *results) {
        const std::string slug = text_or(member(result, "slug"), "");
        const bool ok = result.contains("version") || result.contains("skipped");
        // Those that Ctrl-C cancelled are told of once, below.
        if (!ok && cancelled.contains(slug))
            continue;
        failed = failed || !ok;
        Json line{{"event", "result"}, {"slug", slug}};
        for (const char* key : {"version", "skipped", "error"}) {
            if (result.contains(key))
                line[key] = member(result, key);
        }
        output.answer(line, update_result_text(result, catalog_row(*catalog, slug).value_or(Json()),
                                               name_in(*catalog, slug)));
    }
    // As for install: when every install had got past its last point of return, all is told above.
    if (interrupted)
        return cancelled.empty() ? interrupted_exit_status : output.interrupted("Install cancelled.");
    // With --json, no result lines say the same.
    if (results->empty() && !output.json())
        output.answer(Json(), "Every plug-in is up to date.\n");
    return failed ? cli_failed : cli_done;
}

int update(CliOutput& output, const std::vector<std::string>& operands) {
    if (operands.size() == 1 && operands[0] == update_all_operand)
        return update_all(output);
    return install(output, operands, InstallWording::Updated);
}

int rollback(CliOutput& output, const std::string& slug) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto plugin = library_row(output, bridge, slug);
    if (!plugin)
        return plugin.error();
    const auto version = bridge.run("rollback_plugin", Json{{"plugin", *plugin}});
    if (!version)
        return cli_failed;
    const std::string name = text_or(member(*plugin, "name"), slug);
    // No version: the bundle back in place is one that the hub had not installed. Going to a newer
    // kept version, as the hub's update check orders versions, is a restore.
    if (!version->is_string()) {
        output.answer(Json{{"event", "result"}, {"slug", slug}, {"version", *version}},
                      "Put back the " + name + " bundle that the hub had replaced.\n");
        return cli_done;
    }
    const std::string to = version->get<std::string>();
    const bool newer = is_newer(to, text_or(member(*plugin, "installed"), ""));
    output.answer(Json{{"event", "result"}, {"slug", slug}, {"version", *version}},
                  (newer ? "Restored " : "Rolled back ") + name + " to " + to + ".\n");
    return cli_done;
}

// Pins the plug-in at its version, or unpins it: "Pinned Verb FX at 1.0." or "Unpinned Verb FX.".
int pin(CliOutput& output, const std::string& slug, bool pinned) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto plugin = library_row(output, bridge, slug);
    if (!plugin)
        return plugin.error();
    if (!bridge.run("pin_plugin", Json{{"slug", slug}, {"pinned", pinned}}))
        return cli_failed;
    const std::string name = text_or(member(*plugin, "name"), slug);
    output.answer(Json{{"event", "result"}, {"slug", slug}, {"pinned", pinned}},
                  pinned ? "Pinned " + name + " at " + text_or(member(*plugin, "installed"), "") + ".\n"
                         : "Unpinned " + name + ".\n");
    return cli_done;
}

// "Verb FX: modified" and, below it, each path that differs from the record.
std::string verify_text(const std::string& name, const Json& report) {
    std::string text = name + ": " + text_or(member(report, "status"), "") + "\n";
    for (const char* kind : {"changed", "missing", "added"}) {
        if (!member(report, kind).is_array())
            continue;
        for (const Json& path : member(report, kind))
            text += "  " + std::string(kind) + ": " + text_or(path, "") + "\n";
    }
    return text;
}

// The slugs to verify: those named, or every installed one.
std::optional<std::vector<std::string>> slugs_to_verify(CliBridge& bridge,
                                                        const std::vector<std::string>& named) {
    if (!named.empty())
        return named;
    const auto details = bridge.run("installed_details");
    if (!details)
        return std::nullopt;
    std::vector<std::string> slugs;
    for (const Json& entry : *details)
        slugs.push_back(text_or(member(entry, "slug"), ""));
    return slugs;
}

int verify(CliOutput& output, const std::vector<std::string>& named) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto catalog = catalog_for_library(output, bridge);
    if (!catalog)
        return cli_failed;
    const auto slugs = slugs_to_verify(bridge, named);
    if (!slugs)
        return cli_failed;
    bool all_ok = true;
    for (const std::string& slug : *slugs) {
        const auto plugin = catalog_row(*catalog, slug);
        if (!plugin)
            return output.fail(not_in_catalog_text(slug));
        auto report = bridge.run("verify_plugin", Json{{"plugin", *plugin}});
        if (!report)
            return cli_failed;
        all_ok = all_ok && member(*report, "status") == "ok";
        Json line{{"slug", slug}};
        for (const auto& [key, value] : report->items())
            line[key] = value;
        output.answer(line, verify_text(text_or(member(*plugin, "name"), slug), *report));
    }
    if (slugs->empty() && !output.json())
        output.answer(Json(), "No plug-ins are installed.\n");
    return all_ok ? cli_done : cli_failed;
}

int check_update(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto release = bridge.run("check_for_update");
    if (!release)
        return cli_failed;
    const std::string name(identity::message_name);
    if (release->is_null()) {
        output.answer(*release, name + " " + std::string(identity::version) + " is up to date.\n");
        return cli_done;
    }
    std::string text = name + " " + text_or(member(*release, "version"), "") +
                       " is available: " + text_or(member(*release, "download_url"), "") + "\n";
    const std::string notes = text_or(member(*release, "notes"), "");
    if (!notes.empty())
        text += notes + "\n";
    output.answer(*release, text);
    return cli_done;
}

} // namespace

int run_verb(CliVerb verb, const std::vector<std::string>& operands, CliOutput& output) {
    switch (verb) {
    case CliVerb::SignIn:
        return sign_in(output);
    case CliVerb::SignOut:
        return sign_out(output);
    case CliVerb::List:
        return list(output);
    case CliVerb::Install:
        return install(output, operands, InstallWording::Installed);
    case CliVerb::Update:
        return update(output, operands);
    case CliVerb::Remove:
        return remove(output, operands);
    case CliVerb::Rollback:
        return rollback(output, operands.at(0));
    case CliVerb::Pin:
        return pin(output, operands.at(0), true);
    case CliVerb::Unpin:
        return pin(output, operands.at(0), false);
    case CliVerb::Verify:
        return verify(output, operands);
    case CliVerb::CheckUpdate:
        return check_update(output);
    case CliVerb::Invoke:
        return invoke(output, operands.at(0), operands.size() > 1 ? operands[1] : "{}");
    case CliVerb::Help:
        break; // answered without running anything
    }
    return cli_failed;
}

} // namespace varn
