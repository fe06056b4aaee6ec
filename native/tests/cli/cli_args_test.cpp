// The command line's grammar: what each argument list asks for, and what the program prints and
// returns for those it answers without running a command.

#include "base/identity.h"
#include "cli/cli_args.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

using Action = CliRequest::Action;

TEST(CliArgs, reads_options_before_the_verb_and_operands_after_it) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        bool json;
        std::optional<CliVerb> verb;
        std::vector<std::string> operands;
    };
    const Case cases[] = {
        {{"list"}, Action::Run, false, CliVerb::List, {}},
        {{"--json", "list"}, Action::Run, true, CliVerb::List, {}},
        {{"--json", "--json", "install", "a", "b"}, Action::Run, true, CliVerb::Install, {"a", "b"}},
        {{"remove", "a"}, Action::Run, false, CliVerb::Remove, {"a"}},
        {{"invoke", "paths_info"}, Action::Run, false, CliVerb::Invoke, {"paths_info"}},
        {{"invoke", "sign_in", "{}"}, Action::Run, false, CliVerb::Invoke, {"sign_in", "{}"}},
        {{"install", "--json"}, Action::Run, false, CliVerb::Install, {"--json"}},
        {{"update", "--all"}, Action::Run, false, CliVerb::Update, {"--all"}},
        {{"--json", "update", "a", "b"}, Action::Run, true, CliVerb::Update, {"a", "b"}},
        {{"rollback", "a"}, Action::Run, false, CliVerb::Rollback, {"a"}},
        {{"pin", "a"}, Action::Run, false, CliVerb::Pin, {"a"}},
        {{"--json", "unpin", "a"}, Action::Run, true, CliVerb::Unpin, {"a"}},
        {{"verify"}, Action::Run, false, CliVerb::Verify, {}},
        {{"verify", "a", "b"}, Action::Run, false, CliVerb::Verify, {"a", "b"}},
        {{"update", "--all", "-h"}, Action::Help, false, CliVerb::Update, {}},
        {{"update"}, Action::Misuse, false, CliVerb::Update, {}},
        {{"update", "--all", "a"}, Action::Misuse, false, CliVerb::Update, {"--all", "a"}},
        {{"update", "a", "--all"}, Action::Misuse, false, CliVerb::Update, {"a", "--all"}},
        {{"update", "--all", "--all"}, Action::Misuse, false, CliVerb::Update, {"--all", "--all"}},
        {{"rollback"}, Action::Misuse, false, CliVerb::Rollback, {}},
        {{"rollback", "a", "b"}, Action::Misuse, false, CliVerb::Rollback, {"a", "b"}},
        {{"--help"}, Action::Help, false, std::nullopt, {}},
        {{"-h", "nonsense"}, Action::Help, false, std::nullopt, {}},
        {{"--json", "--version", "list"}, Action::Version, true, std::nullopt, {}},
        {{"help"}, Action::Help, false, std::nullopt, {}},
        {{"help", "install"}, Action::Help, false, CliVerb::Install, {}},
        {{"install", "--help"}, Action::Help, false, CliVerb::Install, {}},
        {{"list", "-h"}, Action::Help, false, CliVerb::List, {}},
        {{}, Action::Misuse, false, std::nullopt, {}},
        {{"--json"}, Action::Misuse, true, std::nullopt, {}},
        {{"install"}, Action::Misuse, false, CliVerb::Install, {}},
        {{"list", "x"}, Action::Misuse, false, CliVerb::List, {"x"}},
        {{"invoke", "a", "{}", "b"}, Action::Misuse, false, CliVerb::Invoke, {"a", "{}", "b"}},
        {{"help", "list", "install"}, Action::Misuse, false, CliVerb::Help, {}},
        {{"frobnicate"}, Action::UnknownVerb, false, std::nullopt, {}},
        {{"help", "frobnicate"}, Action::UnknownVerb, false, std::nullopt, {}},
        {{"--frobnicate", "list"}, Action::UnknownVerb, false, std::nullopt, {}},
        {{"List"}, Action::UnknownVerb, false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const CliRequest request = parse_cli_args(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(request.action, c.action) << shown;
        EXPECT_EQ(request.json, c.json) << shown;
        EXPECT_EQ(request.verb, c.verb) << shown;
        EXPECT_EQ(request.operands, c.operands) << shown;
    }
}

TEST(CliArgs, help_and_version_print_to_standard_output_and_mistakes_to_standard_error) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string usage = cli_usage();
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"help"}, 0, usage, ""},
        {{"--version"}, 0, "varn-hub-cli " + std::string(identity::version) + "\n", ""},
        {{}, 1, "", usage},
        {{"install"}, 1, "", "usage: varn-hub-cli install SLUG...\n"},
        {{"list", "x"}, 1, "", "usage: varn-hub-cli list\n"},
        {{"help", "a", "b"}, 1, "", "usage: varn-hub-cli help [VERB]\n"},
        {{"--json", "remove"}, 1, "{\"error\":\"usage: varn-hub-cli remove SLUG...\"}\n", ""},
        {{"update", "--all", "a"}, 1, "", "usage: varn-hub-cli update --all | SLUG...\n"},
        {{"rollback"}, 1, "", "usage: varn-hub-cli rollback SLUG\n"},
        {{"--json", "rollback", "a", "b"}, 1, "{\"error\":\"usage: varn-hub-cli rollback SLUG\"}\n", ""},
        {{"pin"}, 1, "", "usage: varn-hub-cli pin SLUG\n"},
        {{"unpin", "a", "b"}, 1, "", "usage: varn-hub-cli unpin SLUG\n"},
        {{"frobnicate"}, 2, "", "\"frobnicate\" is not a verb of varn-hub-cli.\n\n" + usage},
        {{"--json", "help", "nope"}, 2, "", "\"nope\" is not a verb of varn-hub-cli.\n\n" + usage},
        {{"--frob"}, 2, "", "\"--frob\" is not an option of varn-hub-cli.\n\n" + usage},
    };
    for (const Case& c : cases) {
        const auto reply = reply_without_commands(parse_cli_args(c.args));
        const std::string shown = ::testing::PrintToString(c.args);
        ASSERT_TRUE(reply) << shown;
        EXPECT_EQ(reply->status, c.status) << shown;
        EXPECT_EQ(reply->out, c.out) << shown;
        EXPECT_EQ(reply->err, c.err) << shown;
    }
    EXPECT_FALSE(reply_without_commands(parse_cli_args({"list"})));
}

TEST(CliArgs, the_usage_names_every_verb_and_help_verb_tells_its_json) {
    const std::string usage = cli_usage();
    EXPECT_TRUE(usage.starts_with("usage: varn-hub-cli [--json] VERB [OPERANDS]\n")) << usage;
    for (const char* verb :
         {"sign-in", "sign-out", "list", "install SLUG...", "update --all | SLUG...", "remove SLUG...",
          "rollback SLUG", "pin SLUG", "unpin SLUG", "verify [SLUG...]", "check-update",
          "invoke COMMAND [JSON-ARGS]", "help [VERB]", "--json", "--version", "-h, --help"}) {
        EXPECT_NE(usage.find("\n  " + std::string(verb) + " "), std::string::npos) << verb;
    }
    const auto install = reply_without_commands(parse_cli_args({"help", "install"}));
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->out.starts_with("usage: varn-hub-cli install SLUG...\n\n")) << install->out;
    EXPECT_NE(install->out.find(R"({"event":"install_progress")"), std::string::npos) << install->out;
    struct Case {
        std::vector<std::string> args;
        std::string usage;
        std::string json;
    };
    const Case cases[] = {
        {{"help", "update"}, "update --all | SLUG...", R"({"event":"result","slug":S,"error":TEXT})"},
        {{"help", "rollback"}, "rollback SLUG", R"({"event":"result","slug":S,"version":V})"},
        {{"verify", "--help"}, "verify [SLUG...]", R"("status":"ok"|"modified"|"missing"|"unrecorded")"},
        {{"help", "remove"}, "remove SLUG...", R"({"event":"deletes","slug":S,"path":P,"size_bytes":N})"},
        {{"help", "list"}, "list", R"({"offline":true,"fetched_at":)"},
        {{"help", "pin"}, "pin SLUG", R"({"event":"result","slug":S,"pinned":true})"},
        {{"unpin", "-h"}, "unpin SLUG", R"({"event":"result","slug":S,"pinned":false})"},
        {{"help", "update"}, "update --all | SLUG...", R"("skipped":"installing"|"pinned"|"current")"},
    };
    for (const Case& c : cases) {
        const auto help = reply_without_commands(parse_cli_args(c.args));
        ASSERT_TRUE(help) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(help->out.starts_with("usage: varn-hub-cli " + c.usage + "\n\n")) << help->out;
        EXPECT_NE(help->out.find(c.json), std::string::npos) << help->out;
    }
}

} // namespace
} // namespace varn
