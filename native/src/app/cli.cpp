/*
 * Turns the words of a command line into hub commands and an exit status: 0 on success, 1 on
 * failure. The entry function at the end picks a verb by its name and the number of words; the
 * verb's function builds one bridge, runs its commands there and words the answer for a terminal.
 * Installing and removing run two commands in order, since the catalogue must first supply the
 * plug-in's row. Results go to standard output, prompts and error texts to standard error, so
 * output can be piped.
 */
#include "app/cli.h"

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "app/production_context.h"
#include "base/identity.h"
#include "base/strict_json.h"
#include "platform/terminal.h"

#include <algorithm>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace varn {

namespace {

constexpr const char* usage = "usage: varn-hub-cli sign-in | sign-out | list | install SLUG | remove SLUG | "
                              "check-update | invoke COMMAND [JSON-ARGS]";

// Returns the failing exit status, so that a verb can report and leave in one statement.
int fail(const std::string& text) {
    std::cerr << text << "\n";
    return 1;
}

// Every verb runs its commands through the same bridge and command table as the page.
class CliBridge {
  public:
    CliBridge() : m_bridge(production_context, hub_commands(), m_runner) {}
    // The answer is in; its task's thread is ending. The process leaves only once it has.
    ~CliBridge() { m_runner.join_all(); }
    CliBridge(const CliBridge&) = delete;
    CliBridge& operator=(const CliBridge&) = delete;

    /// The command's result, or nothing once its error text has been reported.
    std::optional<Json> run(const std::string& command, Json args = Json::object()) {
        // An empty optional means the command failed and its error is already printed, so callers
        // only return 1. A JSON null answer is still a success.
        auto outcome = m_bridge.call(command, std::move(args));
        if (!outcome) {
            fail(outcome.error());
            return std::nullopt;
        }
        return std::move(*outcome);
    }

  private:
    // Declared before the bridge, which is given it on construction: members are built in this
    // order and destroyed in reverse, so the runner outlives the bridge.
    TaskRunner m_runner;
    CommandBridge m_bridge;
};

// Runs one command through the bridge and prints its JSON answer.
int invoke(const std::string& command, const std::string& args_text) {
    // The text is checked before a bridge exists, so bad input runs no command. Valid JSON such as
    // [1] passes here but is refused below, as it is no object.
    auto args = parse_strict_json(args_text);
    if (!args) {
        return fail("The arguments are not valid JSON: " + args.error());
    }
    if (!args->is_object()) {
        return fail("The arguments must be a JSON object.");
    }
    CliBridge bridge;
    const auto result = bridge.run(command, std::move(*args));
    if (!result) {
        return 1;
    }
    std::cout << dump_compact(*result) << "\n";
    return 0;
}

// End of input gives nothing, while an empty line gives an empty string, which counts as an
// answer.
std::optional<std::string> ask(const char* question) {
    std::cerr << question << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return line;
}

int sign_in() {
    const auto email = ask("E-mail: ");
    if (!email)
        return fail("No e-mail address was entered.");
    const auto password = read_hidden_line("Password: ");
    if (!password)
        return fail("No password was entered.");
    CliBridge bridge;
    const auto account = bridge.run("sign_in", Json{{"email", *email}, {"password", *password}});
    if (!account)
        return 1;
    std::cout << "Signed in as " << account->value("email", "") << ".\n";
    return 0;
}

int sign_out() {
    CliBridge bridge;
    if (!bridge.run("sign_out"))
        return 1;
    std::cout << "Signed out.\n";
    return 0;
}

// How many characters a UTF-8 text shows, for lining up columns.
std::size_t shown_width(const std::string& text) {
    // Counts the bytes that do not continue a character (those not of the form 10xxxxxx). "é" is
    // C3 A9: C3 counts and A9 does not, so its width is 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The fallback stands in for null and for any other value that is not a string.
std::string text_or(const Json& value, const char* fallback) {
    return value.is_string() ? value.get<std::string>() : fallback;
}

void print_table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Grows to the longest row and never shrinks, so rows may differ in length.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], shown_width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus two: "SLUG" in a column 6 wide gets 6 - 4 + 2 = 4
            // spaces. The width is the maximum over these same rows, so the subtraction cannot
            // wrap. The last cell gets no trailing spaces.
            if (i + 1 < row.size())
                line += std::string(widths[i] - shown_width(row[i]) + 2, ' ');
        }
        std::cout << line << "\n";
    }
}

int list() {
    CliBridge bridge;
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return 1;
    std::cout << "Signed in as " << text_or((*catalog)["account"]["email"], "") << "\n";
    std::cout << "VST3 folder: " << text_or((*catalog)["vst3_dir"], "") << "\n\n";
    // The headings are an ordinary row, so they count towards the column widths.
    std::vector<std::vector<std::string>> rows = {{"SLUG", "NAME", "INSTALLED", "LATEST", "STATE"}};
    for (const Json& plugin : (*catalog)["plugins"]) {
        const Json& latest = plugin["latest"];
        rows.push_back(
            {text_or(plugin["slug"], ""), text_or(plugin["name"], ""), text_or(plugin["installed"], "-"),
             latest.is_object() ? text_or(latest["version"], "-") : "-", text_or(plugin["state"], "")});
    }
    print_table(rows);
    return 0;
}

// The catalogue row of `slug`, which install_plugin and uninstall_plugin take as their plug-in.
std::optional<Json> catalog_row(CliBridge& bridge, const std::string& slug) {
    // Both failures, a failed fetch and an unknown slug, are reported in here. The row is returned
    // as a copy, since the catalogue ends with this function.
    const auto catalog = bridge.run("fetch_catalog");
    if (!catalog)
        return std::nullopt;
    for (const Json& plugin : (*catalog)["plugins"]) {
        if (plugin.value("slug", "") == slug)
            return plugin;
    }
    fail("No plug-in with the slug \"" + slug + "\" is in the catalogue.");
    return std::nullopt;
}

int install(const std::string& slug) {
    CliBridge bridge;
    const auto plugin = catalog_row(bridge, slug);
    if (!plugin)
        return 1;
    // The whole row is passed on, not just the slug.
    const auto version = bridge.run("install_plugin", Json{{"plugin", *plugin}});
    if (!version)
        return 1;
    std::cout << "Installed " << plugin->value("name", slug) << " " << text_or(*version, "") << ".\n";
    return 0;
}

int remove(const std::string& slug) {
    CliBridge bridge;
    const auto plugin = catalog_row(bridge, slug);
    if (!plugin)
        return 1;
    if (!bridge.run("uninstall_plugin", Json{{"plugin", *plugin}}))
        return 1;
    std::cout << "Removed " << plugin->value("name", slug) << ".\n";
    return 0;
}

int check_update() {
    CliBridge bridge;
    const auto release = bridge.run("check_for_update");
    if (!release)
        return 1;
    const std::string name(identity::message_name);
    // Null is the answer when there is no newer release; a failed check has already returned
    // above.
    if (release->is_null()) {
        std::cout << name << " " << identity::version << " is up to date.\n";
        return 0;
    }
    std::cout << name << " " << text_or((*release)["version"], "")
              << " is available: " << text_or((*release)["download_url"], "") << "\n";
    const std::string notes = text_or((*release)["notes"], "");
    if (!notes.empty())
        std::cout << notes << "\n";
    return 0;
}

} // namespace

int run_cli(int argc, char** argv) {
    // Skips the program's name; with argc 0 the range is empty instead of running backwards.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    const std::string verb = args.empty() ? "" : args[0];
    if (verb == "invoke" && (args.size() == 2 || args.size() == 3)) {
        // Without arguments the command gets an empty object, which passes the object check.
        return invoke(args[1], args.size() == 3 ? args[2] : "{}");
    }
    if (args.size() == 1) {
        if (verb == "sign-in")
            return sign_in();
        if (verb == "sign-out")
            return sign_out();
        if (verb == "list")
            return list();
        if (verb == "check-update")
            return check_update();
    }
    if (args.size() == 2) {
        if (verb == "install")
            return install(args[1]);
        if (verb == "remove")
            return remove(args[1]);
    }
    // Reached for an unknown verb and for a known one with the wrong number of words, such as
    // "list" followed by another word.
    return fail(usage);
}

} // namespace varn
