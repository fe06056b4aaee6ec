// The service's subcommands, run in-process with their streams captured.

#include "account_store.h"
#include "catalog_store.h"
#include "password_hash.h"
#include "service_cli.h"
#include "service_fixture.h"
#include "sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace varn::server::testing {
namespace {

// Calls run_service_cli with string streams and checks exit status, messages and, by opening the
// database itself, what a command stored. run_cli returns a CliRun, whose status starts at -1 so
// that it cannot be mistaken for one of the expected results: 0 for success, 1 for a refused
// command, 2 for wrong usage. The Cli fixture gives each test an initialised database in its own
// folder, and its helpers supply the archive and the arguments that add-build needs.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `input` is everything the command can read. With the default it meets the end of the input at
// once, so a command that wants a password fails instead of waiting for a terminal.
CliRun run_cli(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.status = run_service_cli(args, CliStreams{in, out, err, false});
    run.out = out.str();
    run.err = err.str();
    return run;
}

// GoogleTest creates a new fixture object for each test, so folder, database and archives are not
// shared and tests can run in any order.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(run_cli({"init", db()}).status, 0); }
    std::string db() const { return (m_folder.path() / "hub.db").string(); }
    // The archive folder takes its name from the database file: hub.db goes with hub-archives
    // beside it.
    std::filesystem::path archives() const { return m_folder.path() / "hub-archives"; }
    // Writes the archive into the test folder, outside the archive folder, so it does not count in
    // archive_count(). The same product and version give the same path. A failure is only recorded
    // by EXPECT, since the function returns a value.
    std::string demo_zip(const std::string& product, const std::string& version) const {
        const std::string path = (m_folder.path() / (product + "-" + version + ".zip")).string();
        EXPECT_EQ(
            run_cli({"make-demo-zip", "--product", product, "--version", version, "--out", path}).status, 0);
        return path;
    }
    // Gives no platform, channel or price, so builds land in win/stable and a new plug-in is paid.
    // Each option is directly followed by its value, which the `with` helper further down relies
    // on.
    std::vector<std::string> add_build_args(const std::string& version, const std::string& zip) const {
        return {"add-build", db(),         "--slug",    "lumen-delay", "--name", "Lumen Delay",
                "--product", "VARN Lumen", "--version", version,       "--zip",  zip};
    }
    // With the error code, a folder that does not exist yields an end iterator and thus a count of
    // 0, where the other constructor would throw.
    std::size_t archive_count() const {
        std::error_code ignored;
        auto files = std::filesystem::directory_iterator(archives(), ignored);
        return static_cast<std::size_t>(std::distance(begin(files), end(files)));
    }

    TempFolder m_folder;
};

TEST_F(Cli, add_user_reads_the_password_from_standard_input_and_stores_its_hash) {
    const auto run =
        run_cli({"add-user", db(), "ana@ombrel.example", "--display-name", "Ana"}, "a long password\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Added the account ana@ombrel.example.\n");
    auto database = Database::open(db(), OpenMode::MustExist);
    ASSERT_TRUE(database);
    auto login = AccountStore(*database).find_login("ana@ombrel.example");
    ASSERT_TRUE(login && login->has_value());
    EXPECT_EQ((*login)->account.display_name, "Ana");
    // The two checks together show that the line end is cut off before hashing: the input was "a
    // long password\n", and only the text without the newline verifies.
    EXPECT_TRUE(verify_password((*login)->password_hash, "a long password"));
    EXPECT_FALSE(verify_password((*login)->password_hash, "a long password\n"));
}

// A refusal is status 1 with one line on the error stream, which starts with the program and
// command name.
TEST_F(Cli, add_user_refuses_bad_accounts) {
    ASSERT_EQ(run_cli({"add-user", db(), "taken@ombrel.example"}, "first password\n").status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string error;
    };
    // Addresses are compared without regard to case, so TAKEN@ collides with the stored taken@,
    // yet the message repeats the spelling that was typed. "short" has 5 characters, below the
    // minimum of 8. Empty input has its own text, separate from a password that is too short.
    const std::vector<Case> cases = {
        {{"add-user", db(), "taken@ombrel.example"},
         "another password\n",
         "An account for taken@ombrel.example already exists."},
        {{"add-user", db(), "TAKEN@ombrel.example"},
         "another password\n",
         "An account for TAKEN@ombrel.example already exists."},
        {{"add-user", db(), "not-an-address"},
         "a long password\n",
         "\"not-an-address\" is not an e-mail address."},
        {{"add-user", db(), "short@ombrel.example"}, "short\n", "The password needs at least 8 characters."},
        {{"add-user", db(), "none@ombrel.example"}, "", "No password was given on standard input."},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(c.args, c.input);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, "varn-hub-service add-user: " + c.error + "\n");
    }
}

TEST_F(Cli, add_build_copies_the_archive_and_records_its_size_and_digest) {
    const std::string zip = demo_zip("VARN Lumen", "1.3.0");
    auto args = add_build_args("1.3.0", zip);
    args.insert(args.end(), {"--notes", "First line.\nSecond line.", "--free"});
    const auto run = run_cli(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string bytes = read_file(zip);
    const std::string digest = sha256_hex(bytes);
    // The stored copy is named after its own SHA-256 digest, so its name follows from its content
    // and not from the product or version.
    EXPECT_EQ(read_file(archives() / (digest + ".zip")), bytes);
    auto database = Database::open(db(), OpenMode::MustExist);
    ASSERT_TRUE(database);
    auto entry = CatalogStore(*database).entry("lumen-delay", "win", "stable");
    // Three things can be absent: the query can fail, the plug-in can be unknown, and a known
    // plug-in can have no build.
    ASSERT_TRUE(entry && entry->has_value() && (*entry)->latest);
    const BuildInfo& build = *(*entry)->latest;
    EXPECT_EQ(build.size, bytes.size());
    EXPECT_EQ(build.sha256, digest);
    EXPECT_EQ(build.release_notes, "First line.\nSecond line.");
    // No argument sets this; it is the value recorded when none is given.
    EXPECT_EQ(build.min_os, "Windows 10 (64-bit)");
    EXPECT_TRUE((*entry)->plugin.is_free);
}

TEST_F(Cli, the_newest_build_is_the_one_added_last_and_pricing_is_kept_unless_given) {
    ASSERT_EQ(run_cli(add_build_args("1.3.0", demo_zip("VARN Lumen", "1.3.0"))).status, 0);
    ASSERT_EQ(run_cli(add_build_args("1.4.0", demo_zip("VARN Lumen", "1.4.0"))).status, 0);
    auto database = Database::open(db(), OpenMode::MustExist);
    ASSERT_TRUE(database);
    // This handle stays open while the later commands write through handles of their own, so the
    // second call of entry() must see rows that were added after it was opened.
    CatalogStore catalog(*database);
    auto entry = catalog.entry("lumen-delay", "win", "stable");
    ASSERT_TRUE(entry && entry->has_value() && (*entry)->latest);
    EXPECT_EQ((*entry)->latest->version, "1.4.0");
    EXPECT_FALSE((*entry)->plugin.is_free) << "a new plug-in is paid";

    // 1.5.0 sets the price to free and 1.6.0 says nothing about it. If leaving the option out
    // meant paid, the last check would fail.
    auto free_args = add_build_args("1.5.0", demo_zip("VARN Lumen", "1.5.0"));
    free_args.push_back("--free");
    ASSERT_EQ(run_cli(free_args).status, 0);
    ASSERT_EQ(run_cli(add_build_args("1.6.0", demo_zip("VARN Lumen", "1.6.0"))).status, 0);
    entry = catalog.entry("lumen-delay", "win", "stable");
    ASSERT_TRUE(entry && entry->has_value());
    EXPECT_TRUE((*entry)->plugin.is_free) << "kept when neither --free nor --paid is given";
}

TEST_F(Cli, add_build_refuses_bad_builds_before_copying_anything) {
    const std::string zip = demo_zip("VARN Lumen", "1.3.0");
    // This build must be stored first, so that adding 1.3.0 again is refused as a duplicate in the
    // first row.
    ASSERT_EQ(run_cli(add_build_args("1.3.0", zip)).status, 0);
    const std::string not_zip = (m_folder.path() / "notes.txt").string();
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // command reads the file.
    std::ofstream(not_zip) << "not an archive";

    // Replaces the value that follows `option`. The arguments are taken by value, so `base` stays
    // valid for the next row. The option must be in the list, since the element after the match is
    // written without a check.
    auto with = [&](std::vector<std::string> args, const std::string& option, const std::string& value) {
        const auto at = std::ranges::find(args, option);
        *(at + 1) = value;
        return args;
    };
    const auto base = add_build_args("1.4.0", demo_zip("VARN Lumen", "1.4.0"));
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Apart from the first, each row spoils one value of an otherwise acceptable build, so the
    // message can only stem from that value. The product has to work as a folder name, which is
    // why a slash and ".." are refused, while the display name only has to be non-empty.
    const std::vector<Case> cases = {
        {add_build_args("1.3.0", zip), "lumen-delay already has a build 1.3.0 for win/stable."},
        {with(base, "--zip", not_zip), not_zip + " is not a ZIP archive."},
        {with(base, "--zip", not_zip + ".missing"), not_zip + ".missing is not a file."},
        {with(base, "--slug", "Lumen Delay"),
         "The slug \"Lumen Delay\" must be 1 to 64 lower-case letters, digits and inner hyphens."},
        {with(base, "--product", "VARN/Lumen"),
         "The product \"VARN/Lumen\" cannot serve as a folder name (1 to 64 bytes, none of <>:\"/\\|?*, "
         "no leading or trailing space or trailing dot)."},
        {with(base, "--product", ".."),
         "The product \"..\" cannot serve as a folder name (1 to 64 bytes, none of <>:\"/\\|?*, "
         "no leading or trailing space or trailing dot)."},
        {with(base, "--version", "1.4 beta"), "The version \"1.4 beta\" must be 1 to 64 letters, digits, "
                                              "dots, hyphens, plus signs or underscores."},
        {with(base, "--name", ""), "The plug-in needs a name."},
    };
    // Taken after the setup, when 1.3.0 is already stored, so the comparison is with that count
    // and not with zero.
    const std::size_t archives_before = archive_count();
    for (const Case& c : cases) {
        const auto run = run_cli(c.args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, "varn-hub-service add-build: " + c.error + "\n");
    }
    EXPECT_EQ(archive_count(), archives_before) << "a refused build leaves no archive behind";
}

TEST_F(Cli, publish_release_checks_the_address_and_the_digest) {
    const std::string digest(64, 'A');
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string text;
    };
    // Only the last row is accepted, so the release read back below must come from it. Its digest
    // is given in capitals to show the change to lower case.
    const std::vector<Case> cases = {
        {{"--download-url", "http://ombrel.example/hub"}, 1, "The download URL must be an https address."},
        {{"--download-url", "https://ombrel.example/hub", "--sha256", "abc"},
         1,
         "The SHA-256 digest must be 64 hex characters."},
        {{"--download-url", "https://ombrel.example/hub", "--sha256", digest}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"publish-release", db(), "--version", "0.3.0", "--notes", "Notes."};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.status, c.status) << c.text;
        if (c.status != 0) {
            EXPECT_EQ(run.err, "varn-hub-service publish-release: " + c.text + "\n");
        }
    }
    auto database = Database::open(db(), OpenMode::MustExist);
    ASSERT_TRUE(database);
    auto release = CatalogStore(*database).latest_release("win");
    ASSERT_TRUE(release && release->has_value());
    EXPECT_EQ((*release)->sha256, std::string(64, 'a')) << "stored in lower case";
    // No argument supplies a time, so the command fills it in itself.
    EXPECT_FALSE((*release)->published_at.empty());
}

TEST_F(Cli, usage_errors_are_reported_with_status_2) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Errors found while splitting the arguments name the command, as in "varn-hub-service
    // serve:", while errors about a value of serve name only the program. "--port 1 --port=2" also
    // shows that both spellings mean the same option. "-1" is taken as the value of
    // --drop-downloads and refused as a number, and "64k" shows that unit suffixes are not
    // understood. The serve rows must fail on their options, before a service would start.
    const std::vector<Case> cases = {
        {{"frobnicate"}, "varn-hub-service: unknown command \"frobnicate\"; see varn-hub-service --help.\n"},
        {{"init"}, "varn-hub-service init: Expected 1 argument besides the options, got 0.\n"},
        {{"init", db(), "--force"}, "varn-hub-service init: Unknown option --force.\n"},
        {{"add-user", db(), "a@ombrel.example", "--display-name"},
         "varn-hub-service add-user: The option --display-name needs a value.\n"},
        {{"serve", db(), "--port", "70000"},
         "varn-hub-service: The port must be a number from 0 to 65535.\n"},
        {{"serve", db(), "--port", "1", "--port=2"},
         "varn-hub-service serve: The option --port is given twice.\n"},
        {{"serve", db(), "--download-rate", "0"},
         "varn-hub-service: The option --download-rate must be a whole number above 0.\n"},
        {{"serve", db(), "--drop-download-after", "64k"},
         "varn-hub-service: The option --drop-download-after must be a whole number above 0.\n"},
        {{"serve", db(), "--drop-download-after", "1000", "--drop-downloads", "-1"},
         "varn-hub-service: The option --drop-downloads must be a whole number above 0.\n"},
        {{"serve", db(), "--drop-downloads", "1"},
         "varn-hub-service: The option --drop-downloads needs --drop-download-after.\n"},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(c.args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err, c.error);
    }
    // Calling the program without arguments is a usage error, whereas asking for help is a
    // success.
    EXPECT_EQ(run_cli({}).status, 2);
    EXPECT_EQ(run_cli({"--help"}).status, 0);
}

TEST_F(Cli, commands_on_a_missing_database_or_a_foreign_file_explain_themselves) {
    const std::string missing = (m_folder.path() / "missing.db").string();
    auto run = run_cli({"publish-release", missing, "--version", "1.0.0", "--notes", "", "--download-url",
                        "https://x.example"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varn-hub-service publish-release: No hub database at " + missing +
                           "; create it with the init command.\n");
    // The refused command must not leave an empty database behind, or the next attempt would find
    // a file at that path.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string foreign = (m_folder.path() / "foreign.db").string();
    // The conditional turns the result into a plain bool for the macro. The temporary handle is
    // gone after this statement, before the file is opened again.
    ASSERT_TRUE(Database::open(foreign, OpenMode::CreateIfMissing) ? true : false);
    auto plain = Database::open(foreign, OpenMode::MustExist);
    ASSERT_TRUE(plain);
    // SQLite leaves user_version at 0 unless a program sets it. Resetting it makes a real hub
    // database look like a file of another program, so the refusal must rest on this number and
    // not on the tables.
    ASSERT_TRUE(plain->execute("PRAGMA user_version = 0"));
    // Port 0 is within the accepted range, so the file is the only reason left to refuse.
    run = run_cli({"serve", foreign, "--port", "0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "varn-hub-service: " + foreign + " is not a hub database; create one with the init command.\n");
}

TEST_F(Cli, seed_demo_refuses_to_seed_twice) {
    const auto first = run_cli({"seed-demo", db()});
    ASSERT_EQ(first.status, 0) << first.err;
    // Searches for single lines because the command prints more than these, such as the note on
    // the two builds.
    EXPECT_NE(first.out.find("Demo account: demo@ombrel.example\n"), std::string::npos);
    EXPECT_NE(first.out.find("lumen-delay has builds 1.3.0 and 1.4.0; the catalogue offers 1.4.0, so a copy "
                             "recorded at 1.3.0 shows \"Update\"."),
              std::string::npos);
    // The demo account serves as the sign that seeding has already happened, so the second run is
    // refused with a message that names it.
    const auto second = run_cli({"seed-demo", db()});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(
        second.err,
        "varn-hub-service seed-demo: The database already holds the demo account demo@ombrel.example.\n");
}

} // namespace
} // namespace varn::server::testing
