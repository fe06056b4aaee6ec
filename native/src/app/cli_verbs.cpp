// The verbs of varn-hub-cli: each runs the page's commands and answers for people or in JSON.

#include "app/cli_verbs.h"

#include "app/cli_bridge.h"
#include "base/identity.h"
#include "base/strict_json.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace varn {

namespace {

// Null or another non-string gives the fallback, so a plug-in whose `installed` is null shows "-"
// in the table. An empty string is kept as it is.
std::string text_or(const Json& value, const char* fallback) {
    return value.is_string() ? value.get<std::string>() : fallback;
}

// Runs one command through the bridge and prints its JSON answer, whatever the output mode.
int invoke(CliOutput& output, const std::string& command, const std::string& args_text) {
    // The text is checked before the bridge exists, so malformed JSON, or a non-object such as
    // [1], is reported without running a command.
    auto args = parse_strict_json(args_text);
    if (!args)
        return output.fail("The arguments are not valid JSON: " + args.error());
    if (!args->is_object())
        return output.fail("The arguments must be a JSON object.");
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto result = bridge.run(command, std::move(*args));
    if (!result)
        return cli_failed;
    // The dump is also passed as the text for people, which makes the answer JSON in either output
    // mode.
    output.answer(*result, dump_compact(*result) + "\n");
    return cli_done;
}

// Prompts on standard error, so the question stays out of redirected standard output. End of input
// gives nothing, whereas a bare Enter gives an empty string that counts as an answer.
std::optional<std::string> ask(const char* question) {
    std::cerr << question << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return line;
}

// Both prompts come before the bridge, so giving up at either one runs no command.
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
    output.answer(*account, "Signed in as " + account->value("email", "") + ".\n");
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
    // Counts the bytes that are not UTF-8 continuation bytes. "é" is C3 A9: C3 & C0 is C0 and
    // counts, A9 & C0 is 80 and does not, giving 1.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Works in two passes: the first finds the widest cell of each column, the second pads to it.
// Widths are in shown characters, as byte counts would push the columns after an accented name out
// of line.
std::string table_text(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // A longer row adds columns that start at width 0; the max keeps a shorter row from
        // dropping widths already found.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], shown_width(row[i]));
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // The last cell of a row needs no padding. In a column 9 wide, "1.2.0" is followed by
            // 9 - 5 + 2 = 6 spaces; the difference cannot go below zero, as the width is the
            // maximum over these same cells.
            if (i + 1 < row.size())
                text += std::string(widths[i] - shown_width(row[i]) + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

std::string catalog_text(const Json& catalog) {
    std::string text = "Signed in as " + text_or(catalog["account"]["email"], "") + "\n" +
                       "VST3 folder: " + text_or(catalog["vst3_dir"], "") + "\n\n";
    std::vector<std::vector<std::string>> rows = {{"SLUG", "NAME", "INSTALLED", "LATEST", "STATE"}};
    for (const Json& plugin : catalog["plugins"]) {
        // `latest` may be something other than an object, so that is tested before its version is
        // looked up.
        const Json& latest = plugin["latest"];
        rows.push_back(
            {text_or(plugin["slug"], ""), text_or(plugin["name"], ""), text_or(plugin["installed"], "-"),
             latest.is_object() ? text_or(latest["version"], "-") : "-", text_or(plugin["state"], "")});
    }
    return text + table_text(rows);
}

int list(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return cli_failed;
    output.answer(*catalog, catalog_text(*catalog));
    return cli_done;
}

// The catalogue row of `slug`, which install_plugin and uninstall_plugin take as their plug-in.
std::optional<Json> catalog_row(const Json& catalog, const std::string& slug) {
    // Returns a copy of the whole row, since the commands decode their plug-in from it. The first
    // row with the slug wins.
    for (const Json& plugin : catalog["plugins"]) {
        if (plugin.value("slug", "") == slug)
            return plugin;
    }
    return std::nullopt;
}

std::string not_in_catalog_text(const std::string& slug) {
    return "No plug-in with the slug \"" + slug + "\" is in the catalogue.";
}

// Installs each slug in turn, stopping at the first failure or at Ctrl-C.
int install(CliOutput& output, const std::vector<std::string>& slugs) {
    CliBridge bridge(output, CliBridge::Events::Shown);
    // One catalogue serves the whole run, but slugs are looked up as their turn comes: given a
    // known "a" and then an unknown "b", a is installed before b fails.
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return cli_failed;
    for (const std::string& slug : slugs) {
        const auto plugin = catalog_row(*catalog, slug);
        if (!plugin)
            return output.fail(not_in_catalog_text(slug));
        const auto [version, interrupted] = bridge.install(*plugin);
        // The error text is reported either way; whether Ctrl-C came decides if it counts as an
        // interruption or as a plain failure.
        if (!version)
            return interrupted ? output.interrupted(version.error()) : output.fail(version.error());
        output.answer(Json{{"event", "result"}, {"slug", slug}, {"version", *version}},
                      "Installed " + plugin->value("name", slug) + " " + text_or(*version, "") + ".\n");
        // An install that had got past its last point of return finished; the rest do not start.
        if (interrupted)
            return interrupted_exit_status;
    }
    return cli_done;
}

// Removes the slugs in order and stops at the first failure; removals already made stay made.
int remove(CliOutput& output, const std::vector<std::string>& slugs) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return cli_failed;
    for (const std::string& slug : slugs) {
        const auto plugin = catalog_row(*catalog, slug);
        if (!plugin)
            return output.fail(not_in_catalog_text(slug));
        if (!bridge.run("uninstall_plugin", Json{{"plugin", *plugin}}))
            return cli_failed;
        output.answer(Json{{"event", "result"}, {"slug", slug}},
                      "Removed " + plugin->value("name", slug) + ".\n");
    }
    return cli_done;
}

int check_update(CliOutput& output) {
    CliBridge bridge(output, CliBridge::Events::Dropped);
    const auto release = bridge.run("check_for_update");
    if (!release)
        return cli_failed;
    const std::string name(identity::message_name);
    // A failed check has returned above; a JSON null here is a success that found no release to
    // offer.
    if (release->is_null()) {
        output.answer(*release, name + " " + std::string(identity::version) + " is up to date.\n");
        return cli_done;
    }
    std::string text = name + " " + text_or((*release)["version"], "") +
                       " is available: " + text_or((*release)["download_url"], "") + "\n";
    const std::string notes = text_or((*release)["notes"], "");
    if (!notes.empty())
        text += notes + "\n";
    output.answer(*release, text);
    return cli_done;
}

} // namespace

// Returns the exit status. Invoke needs at least one operand, as `at(0)` throws on an empty list;
// without a second one the command gets an empty JSON object.
int run_verb(CliVerb verb, const std::vector<std::string>& operands, CliOutput& output) {
    switch (verb) {
    case CliVerb::SignIn:
        return sign_in(output);
    case CliVerb::SignOut:
        return sign_out(output);
    case CliVerb::List:
        return list(output);
    case CliVerb::Install:
        return install(output, operands);
    case CliVerb::Remove:
        return remove(output, operands);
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
