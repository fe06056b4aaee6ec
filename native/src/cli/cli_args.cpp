// The command line's grammar and its usage texts, from one table of verbs.

#include "cli/cli_args.h"

#include "base/identity.h"
#include "base/json.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace varn {

namespace {

constexpr std::size_t any_number = std::numeric_limits<std::size_t>::max();

struct VerbEntry {
    CliVerb verb;
    std::string_view name;
    std::string_view operands;
    std::size_t fewest;
    std::size_t most;
    /// Its line in the program's usage.
    std::string_view summary;
    /// What `help VERB` says after the usage line.
    std::string_view about;
};

constexpr VerbEntry verbs[] = {
    {CliVerb::SignIn, "sign-in", "", 0, 0, "sign in; asks for the e-mail address and the password",
     "Asks for the e-mail address and then the password (not shown on a terminal), or reads both\n"
     "lines from standard input. With --json: the account."},
    {CliVerb::SignOut, "sign-out", "", 0, 0, "sign out of this device", "With --json: null."},
    {CliVerb::List, "list", "", 0, 0, "the catalogue with each plug-in's install state",
     "A pinned plug-in's state reads \"update (pinned)\" or \"current (pinned)\".\n"
     "When the hub cannot be reached, shows the catalogue last loaded, saying when it was loaded.\n"
     "With --json: the catalogue as the app's fetch_catalog command answers it; offline,\n"
     "  {\"offline\":true,\"fetched_at\":UTC-TIME,\"catalog\":CATALOGUE}"},
    {CliVerb::Install, "install", "SLUG...", 1, any_number, "install or update plug-ins, one after another",
     "Installs or updates each plug-in in turn and stops at the first failure. On a terminal a\n"
     "progress line shows the step, the share done, the speed and the time left. Ctrl-C cancels\n"
     "the install, leaves everything as it was and exits with status 130.\n"
     "With --json: a line per progress event,\n"
     "  {\"event\":\"install_progress\",\"slug\":S,\"phase\":P,\"done\":BYTES,\"total\":BYTES|null}\n"
     "where P is download, resume (a lost connection: with \"attempt\":N, 1 to 3), verify, extract,\n"
     "place or done, and one per plug-in installed,\n"
     "  {\"event\":\"result\",\"slug\":S,\"version\":V}"},
    {CliVerb::Update, "update", "--all | SLUG...", 1, any_number, "update every plug-in, or the ones named",
     "With --all, installs every plug-in that has a newer version, one after another; a failure\n"
     "does not stop the rest, and the status is 1 when any failed. With slugs, installs each in\n"
     "turn and stops at the first failure, as install does. Progress and Ctrl-C as for install.\n"
     "With --all, pinned plug-ins are passed by.\n"
     "With --json: the install_progress lines, and one line per plug-in,\n"
     "  {\"event\":\"result\",\"slug\":S,\"version\":V} or {\"event\":\"result\",\"slug\":S,\"error\":TEXT}\n"
     "  or {\"event\":\"result\",\"slug\":S,\"skipped\":\"installing\"|\"pinned\"|\"current\"}"},
    {CliVerb::Remove, "remove", "SLUG...", 1, any_number, "remove plug-ins, one after another",
     "Removes each plug-in in turn and stops at the first failure, first saying how much it deletes\n"
     "and where.\n"
     "With --json: per plug-in {\"event\":\"deletes\",\"slug\":S,\"path\":P,\"size_bytes\":N} when its\n"
     "folder is known, then {\"event\":\"result\",\"slug\":S} once it is removed."},
    {CliVerb::Rollback, "rollback", "SLUG", 1, 1, "put back the version that the last update replaced",
     "Swaps the version kept from the last update back in; the version it replaces is kept in turn.\n"
     "The plug-in is then pinned, so that update --all leaves it at that version.\n"
     "With --json: {\"event\":\"result\",\"slug\":S,\"version\":V}."},
    {CliVerb::Pin, "pin", "SLUG", 1, 1, "keep a plug-in at its version: update --all passes it by",
     "Pins the installed plug-in at its version until it is unpinned, or updated or reinstalled by\n"
     "name. With --json: {\"event\":\"result\",\"slug\":S,\"pinned\":true}."},
    {CliVerb::Unpin, "unpin", "SLUG", 1, 1, "let update --all update a pinned plug-in again",
     "With --json: {\"event\":\"result\",\"slug\":S,\"pinned\":false}."},
    {CliVerb::Verify, "verify", "[SLUG...]", 0, any_number, "check installed files against their record",
     "Compares each plug-in's files (every installed one when no slug is given) with the record of\n"
     "its install and lists the changed, missing and added paths. The status is 1 when any plug-in\n"
     "is not ok.\n"
     "With --json: one line per plug-in,\n"
     "  {\"slug\":S,\"status\":\"ok\"|\"modified\"|\"missing\"|\"unrecorded\",\"changed\":[...],\n"
     "   \"missing\":[...],\"added\":[...]}"},
    {CliVerb::CheckUpdate, "check-update", "", 0, 0, "tell whether a newer hub is out",
     "With --json: the newer release, or null when this one is the latest."},
    {CliVerb::Invoke, "invoke", "COMMAND [JSON-ARGS]", 1, 2, "run one of the app's commands by name",
     "Runs the command with the JSON object JSON-ARGS (default {}) and prints its JSON result."},
    {CliVerb::Help, "help", "[VERB]", 0, 1, "this text, or what one verb does",
     "Prints the usage of the program, or of VERB."},
};

const VerbEntry* find_verb(std::string_view name) {
    const auto found = std::ranges::find(verbs, name, &VerbEntry::name);
    return found == std::end(verbs) ? nullptr : &*found;
}

const VerbEntry& entry_of(CliVerb verb) {
    return *std::ranges::find(verbs, verb, &VerbEntry::verb);
}

std::string synopsis(const VerbEntry& entry) {
    std::string text(entry.name);
    if (!entry.operands.empty())
        text += " " + std::string(entry.operands);
    return text;
}

std::string verb_help(CliVerb verb) {
    return verb_usage(verb) + "\n\n" + std::string(entry_of(verb).about) + "\n";
}

bool asks_for_help(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// The operands of `help`: nothing, or the verb it is about.
CliRequest help_request(CliRequest request) {
    const std::vector<std::string> operands = std::move(request.operands);
    request.operands.clear();
    request.action = CliRequest::Action::Help;
    request.verb.reset();
    if (operands.size() > 1) {
        request.action = CliRequest::Action::Misuse;
        request.verb = CliVerb::Help;
    } else if (operands.size() == 1) {
        const VerbEntry* topic = find_verb(operands[0]);
        if (topic == nullptr) {
            request.action = CliRequest::Action::UnknownVerb;
            request.unknown = operands[0];
        } else {
            request.verb = topic->verb;
        }
    }
    return request;
}

// `update` takes either --all alone or slugs; the other verbs take any operand as it is.
bool operands_fit(const VerbEntry& entry, const std::vector<std::string>& operands) {
    if (entry.verb != CliVerb::Update)
        return true;
    const auto all = std::ranges::count(operands, std::string_view(update_all_operand));
    return all == 0 || operands.size() == 1;
}

} // namespace

CliRequest parse_cli_args(const std::vector<std::string>& args) {
    CliRequest request;
    std::size_t next = 0;
    for (; next < args.size() && args[next].starts_with('-'); ++next) {
        if (args[next] == "--json") {
            request.json = true;
        } else if (asks_for_help(args[next]) || args[next] == "--version") {
            request.action =
                asks_for_help(args[next]) ? CliRequest::Action::Help : CliRequest::Action::Version;
            return request;
        } else {
            request.action = CliRequest::Action::UnknownVerb;
            request.unknown = args[next];
            return request;
        }
    }
    if (next == args.size()) {
        request.action = CliRequest::Action::Misuse;
        return request;
    }
    const VerbEntry* entry = find_verb(args[next]);
    if (entry == nullptr) {
        request.action = CliRequest::Action::UnknownVerb;
        request.unknown = args[next];
        return request;
    }
    request.verb = entry->verb;
    request.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(next) + 1, args.end());
    if (std::ranges::any_of(request.operands, asks_for_help)) {
        request.action = CliRequest::Action::Help;
        request.operands.clear();
        return request;
    }
    if (entry->verb == CliVerb::Help)
        return help_request(std::move(request));
    if (request.operands.size() < entry->fewest || request.operands.size() > entry->most ||
        !operands_fit(*entry, request.operands))
        request.action = CliRequest::Action::Misuse;
    return request;
}

std::optional<CliReply> reply_without_commands(const CliRequest& request) {
    switch (request.action) {
    case CliRequest::Action::Run:
        return std::nullopt;
    case CliRequest::Action::Help:
        return CliReply{cli_done, request.verb ? verb_help(*request.verb) : cli_usage(), ""};
    case CliRequest::Action::Version:
        return CliReply{cli_done, "varn-hub-cli " + std::string(identity::version) + "\n", ""};
    case CliRequest::Action::Misuse: {
        std::string usage = request.verb ? verb_usage(*request.verb) + "\n" : cli_usage();
        if (request.json) {
            usage.pop_back();
            return CliReply{cli_failed, dump_compact(Json{{"error", usage}}) + "\n", ""};
        }
        return CliReply{cli_failed, "", usage};
    }
    case CliRequest::Action::UnknownVerb: {
        const std::string what = request.unknown.starts_with('-') ? "an option" : "a verb";
        return CliReply{cli_unknown_verb, "",
                        "\"" + request.unknown + "\" is not " + what + " of varn-hub-cli.\n\n" + cli_usage()};
    }
    }
    return std::nullopt;
}

std::string cli_usage() {
    std::string text = "usage: varn-hub-cli [--json] VERB [OPERANDS]\n"
                       "       varn-hub-cli --help | --version\n\nVerbs:\n";
    std::size_t column = 0;
    for (const VerbEntry& entry : verbs)
        column = std::max(column, synopsis(entry).size() + 2);
    const auto line = [&text, column](std::string_view left, std::string_view right) {
        text += "  " + std::string(left) + std::string(column > left.size() ? column - left.size() : 1, ' ') +
                std::string(right) + "\n";
    };
    for (const VerbEntry& entry : verbs)
        line(synopsis(entry), entry.summary);
    text += "\nOptions:\n";
    line("--json", "answer in JSON only, on standard output (see help VERB)");
    line("--version", "print the version");
    line("-h, --help", "print this text");
    text += "\nExit status: 0 done, 1 failed, 2 unknown verb or option, 130 interrupted (Ctrl-C).\n";
    return text;
}

std::string verb_usage(CliVerb verb) {
    return "usage: varn-hub-cli " + synopsis(entry_of(verb));
}

} // namespace varn
