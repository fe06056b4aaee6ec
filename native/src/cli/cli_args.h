#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varn {

/// The exit statuses of varn-hub-cli; an interrupt gives `interrupted_exit_status` (130).
inline constexpr int cli_done = 0;
inline constexpr int cli_failed = 1; ///< a command failed, or a verb was given the wrong operands
inline constexpr int cli_unknown_verb = 2;

/// The verbs of varn-hub-cli.
enum class CliVerb {
    SignIn,
    SignOut,
    List,
    Install,
    Update,
    Remove,
    Rollback,
    Pin,
    Unpin,
    Verify,
    CheckUpdate,
    Invoke,
    Help
};

/// The operand of `update` that asks for every plug-in with a newer version.
inline constexpr const char* update_all_operand = "--all";

/// What a command line asks for, read from the arguments after the program's name.
struct CliRequest {
    enum class Action {
        Run,         ///< run `verb` with `operands`
        Help,        ///< print the usage, or what `verb` does when one is named
        Version,     ///< print the program's version
        Misuse,      ///< no verb, or operands that `verb` does not take
        UnknownVerb, ///< `unknown` is neither a verb nor an option
    };
    Action action = Action::Run;
    /// --json came before the verb: the verb answers in JSON only.
    bool json = false;
    /// The verb named; nothing when there was none.
    std::optional<CliVerb> verb{};
    std::vector<std::string> operands{};
    /// With UnknownVerb: what stood where a verb or an option belongs.
    std::string unknown{};
};

/// Reads the arguments: options (--json, --help or -h, --version) before the verb, then the verb
/// and its operands. --help or -h among a verb's operands asks what that verb does.
[[nodiscard]] CliRequest parse_cli_args(const std::vector<std::string>& args);

/// What the program prints and returns for a request that runs no command.
struct CliReply {
    int status = cli_done;
    std::string out{};
    std::string err{};
};

/// The reply to Help, Version, Misuse and UnknownVerb; nothing for Run. Help and the version go
/// to standard output; a misuse gives the usage on standard error (with --json, an error line on
/// standard output) and status 1; an unknown verb gives the usage on standard error and status 2.
[[nodiscard]] std::optional<CliReply> reply_without_commands(const CliRequest& request);

/// The usage of the whole program: several lines, the last one ended.
[[nodiscard]] std::string cli_usage();

/// The one-line usage of `verb`, with no line end: "usage: varn-hub-cli install SLUG...".
[[nodiscard]] std::string verb_usage(CliVerb verb);

} // namespace varn
