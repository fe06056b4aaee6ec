/*
 * Carries out one hub service command per call and reports the outcome as text and an exit status.
 * The first argument picks the command, the rest is parsed against that command's option spec, and
 * the command function then does the work through the stores. Commands in the table return an
 * error text that run_service_cli prints, while `serve` is handled apart because it yields its own
 * exit status. A command stops at its first failure, before the steps that depend on it, and
 * prints its result only after the work has succeeded.
 */
#include "service_cli.h"

#include "account_store.h"
#include "catalog_store.h"
#include "command_line.h"
#include "demo_bundle.h"
#include "demo_catalog.h"
#include "demo_settings.h"
#include "password_hash.h"
#include "password_input.h"
#include "serve_command.h"
#include "serve_options.h"

#include <fstream>
#include <functional>
#include <istream>
#include <ostream>

namespace varn::server {

namespace {

// Printed exactly as written here. The option names and defaults are repeated by hand from
// commands(), the command functions and serve_accepted_options(), so a change there needs one here
// too.
constexpr const char* usage_text = R"(Usage: varn-hub-service COMMAND ...

The hub service: accounts, plug-ins with their builds and hub releases in one SQLite file, with
the plug-in archives in a folder beside it ("hub.db" keeps them in "hub-archives").

  init DB                          create the database (and its tables)
  add-user DB EMAIL [--display-name NAME]
                                   add an account; the password is read from standard input
                                   (asked twice without echo on a terminal)
  add-build DB --slug SLUG --name NAME --product PRODUCT --version VERSION --zip FILE
            [--notes TEXT] [--min-os TEXT] [--free | --paid] [--platform win] [--channel stable]
                                   add a build of a plug-in (the plug-in is created on its first
                                   build; a new plug-in is paid unless --free)
  publish-release DB --version VERSION --notes TEXT --download-url URL [--sha256 HEX]
            [--platform win]       publish a release of the hub application
  seed-demo DB                     fill a new database with the demo account and catalogue
  make-demo-zip --product PRODUCT --version VERSION --out FILE [--platform win]
                                   write a demo plug-in archive (a .vst3 bundle folder)
  serve DB [--listen 127.0.0.1] [--port 8787] [--cert FILE --key FILE]
                                   answer the hub API under /api/hub/ (HTTPS with --cert and
                                   --key); --port 0 picks a free port. Stops on Ctrl+C or SIGTERM.
            [--download-rate BYTES] [--drop-download-after BYTES [--drop-downloads COUNT]]
            [--no-ranges]          switches for testing clients: --download-rate sends download
                                   bodies at BYTES per second; --drop-download-after closes a
                                   download's connection when it reaches byte BYTES of the archive
                                   (one resumed from there completes), for the first COUNT such
                                   downloads with --drop-downloads; --no-ranges ignores Range and
                                   always sends the whole archive
)";

using Args = std::span<const std::string>;
using Command = std::function<std::expected<void, std::string>(const ParsedArgs&, const CliStreams&)>;

// Ties the word typed by the user to the options its parser accepts and the function that runs.
// The function may read only options and positionals that its own spec declares, so the two must
// change together.
struct CommandEntry {
    std::string_view name;
    OptionSpec spec;
    Command run;
};

// Used by the commands that add to a database: with MustExist a mistyped path gives an error
// instead of a new, empty database. Only init and seed-demo open with CreateIfMissing.
std::expected<Database, std::string> open_existing(const ParsedArgs& args) {
    return Database::open(args.positionals.at(0), OpenMode::MustExist);
}

std::expected<void, std::string> init_command(const ParsedArgs& args, const CliStreams& io) {
    // Opening is the whole work of this command; the handle is needed only to learn whether it
    // succeeded.
    auto database = Database::open(args.positionals.at(0), OpenMode::CreateIfMissing);
    if (!database) {
        return std::unexpected(database.error());
    }
    io.out << "Database ready: " << args.positionals.at(0) << '\n';
    return {};
}

// The database and the address are checked before the password is asked for, so nobody types it
// twice only to learn that the path was wrong. The account store receives the hash, not the
// password itself.
std::expected<void, std::string> add_user_command(const ParsedArgs& args, const CliStreams& io) {
    auto database = open_existing(args);
    if (!database) {
        return std::unexpected(database.error());
    }
    const std::string& email = args.positionals.at(1);
    if (!is_plausible_email(email)) {
        return std::unexpected("\"" + email + "\" is not an e-mail address.");
    }
    const auto source = io.in_is_terminal ? PasswordSource::Terminal : PasswordSource::Stream;
    // The prompts go to the error stream, so they stay visible when standard output is redirected
    // and don't mix with the result line.
    auto password = read_new_password(io.in, source, io.err);
    // A password error passes through `hash`, so the single test below covers reading as well as
    // hashing.
    auto hash = password ? hash_password(*password) : std::unexpected(password.error());
    if (!hash) {
        return std::unexpected(hash.error());
    }
    auto account = AccountStore(*database).add_account(email, args.value_or("display-name", ""), *hash);
    if (!account) {
        return std::unexpected(account.error());
    }
    // The address is printed from the record the store returned, not from the argument.
    io.out << "Added the account " << account->email << ".\n";
    return {};
}

std::expected<Pricing, std::string> pricing_of(const ParsedArgs& args) {
    if (args.has_flag("free") && args.has_flag("paid")) {
        return std::unexpected("Give --free or --paid, not both.");
    }
    // Without either flag the result is Keep, so the catalogue can tell "not stated" from an
    // explicit --paid.
    return args.has_flag("free") ? Pricing::Free : args.has_flag("paid") ? Pricing::Paid : Pricing::Keep;
}

// Fills the plug-in and build records, stores the archive, then adds the catalogue entry. The
// order matters: the entry needs the file name, size and digest that only exist once the archive
// has been imported.
std::expected<void, std::string> add_build_command(const ParsedArgs& args, const CliStreams& io) {
    PluginInfo plugin;
    BuildInfo build;
    std::string zip;
    // Each required option is paired with the string it fills. The list order decides which
    // missing option is reported: without --name and --zip, the error is about --name.
    for (auto [name, target] : {std::pair{"slug", &plugin.slug}, std::pair{"name", &plugin.name},
                                std::pair{"product", &plugin.product}, std::pair{"version", &build.version},
                                std::pair{"zip", &zip}}) {
        auto value = required_value(args, name);
        if (!value) {
            return std::unexpected(value.error());
        }
        *target = *value;
    }
    build.release_notes = args.value_or("notes", "");
    build.min_os = args.value_or("min-os", "Windows 10 (64-bit)");
    build.platform = args.value_or("platform", std::string(default_platform));
    build.channel = args.value_or("channel", std::string(default_channel));
    auto pricing = pricing_of(args);
    auto database = open_existing(args);
    if (!pricing || !database) {
        // Both results are already computed here; if both failed, the pricing error is the one
        // shown.
        return std::unexpected(!pricing ? pricing.error() : database.error());
    }
    CatalogStore catalog(*database);
    // Checked first so that a refused build leaves no archive behind.
    if (auto fresh = catalog.check_new_build(plugin, build); !fresh) {
        return fresh;
    }
    // The archive folder is derived from the database path, the same way serve_database derives
    // it, so the server looks where this command stored the file.
    auto stored = ArchiveStorage::beside(args.positionals.at(0)).import_file(zip);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    // These three values come from the stored archive and have no command-line option, so they
    // can't be stated differently by the user.
    build.archive = stored->file_name;
    build.size = stored->size;
    build.sha256 = stored->sha256;
    if (auto added = catalog.add_build(plugin, *pricing, build); !added) {
        return added;
    }
    io.out << "Added " << plugin.name << ' ' << build.version << " (" << build.platform << '/'
           << build.channel << "): " << build.size << " bytes, SHA-256 " << build.sha256 << ".\n";
    return {};
}

std::expected<void, std::string> publish_release_command(const ParsedArgs& args, const CliStreams& io) {
    ReleaseInfo release;
    // Works like the loop in add_build_command: the first missing option in this order ends the
    // command, before the database is opened.
    for (auto [name, target] : {std::pair{"version", &release.version}, std::pair{"notes", &release.notes},
                                std::pair{"download-url", &release.download_url}}) {
        auto value = required_value(args, name);
        if (!value) {
            return std::unexpected(value.error());
        }
        *target = *value;
    }
    release.sha256 = args.value_or("sha256", "");
    release.platform = args.value_or("platform", std::string(default_platform));
    auto database = open_existing(args);
    if (!database) {
        return std::unexpected(database.error());
    }
    auto published = CatalogStore(*database).publish_release(release);
    if (!published) {
        return std::unexpected(published.error());
    }
    // Version and platform are printed from the published record that the store returned.
    io.out << "Published hub release " << published->version << " for " << published->platform << ".\n";
    return {};
}

std::expected<void, std::string> seed_demo_command(const ParsedArgs& args, const CliStreams& io) {
    const std::string& path = args.positionals.at(0);
    // Makes the same open call as init, so seed-demo can be run without init before it.
    auto database = Database::open(path, OpenMode::CreateIfMissing);
    if (!database) {
        return std::unexpected(database.error());
    }
    auto summary = seed_demo(*database, ArchiveStorage::beside(path));
    if (!summary) {
        return std::unexpected(summary.error());
    }
    // The summary names the slugs and versions that seed_demo chose, so the text follows the demo
    // catalogue when that changes; the account and the release version come from shared constants.
    io.out << "Demo account: " << demo_email << "\n"
           << "Demo password: " << demo_password << "\n"
           << "Catalogue: " << summary->plugins << " plug-ins, " << summary->builds << " builds; hub release "
           << demo_release_version << ".\n"
           << summary->update_slug << " has builds " << summary->update_old_version << " and "
           << summary->update_new_version << "; the catalogue offers " << summary->update_new_version
           << ", so a copy recorded at " << summary->update_old_version << " shows \"Update\".\n"
           << summary->unavailable_slug << " has no Windows build.\n";
    return {};
}

// The only table command without a database: it takes no positionals, and the target path comes
// from --out.
std::expected<void, std::string> make_demo_zip_command(const ParsedArgs& args, const CliStreams& io) {
    auto product = required_value(args, "product");
    auto version = required_value(args, "version");
    auto out_path = required_value(args, "out");
    if (!product || !version || !out_path) {
        // Reports the first missing option in the order product, version, out, even when several
        // are absent.
        return std::unexpected(!product ? product.error() : !version ? version.error() : out_path.error());
    }
    auto valid = check_product(*product);
    if (valid) {
        // The version is checked only after the product has passed, so `valid` holds the first
        // error and isn't overwritten by a later success.
        valid = check_version(*version);
    }
    auto archive = valid ? make_demo_bundle_zip(*product, *version, args.value_or("platform", "win"))
                         : std::unexpected(valid.error());
    if (!archive) {
        return std::unexpected(archive.error());
    }
    // Opened only once the archive exists in memory, so rejected input leaves a file already at
    // this path untouched. After that, trunc replaces its content; binary mode keeps the bytes
    // unaltered.
    std::ofstream file(*out_path, std::ios::binary | std::ios::trunc);
    file.write(archive->data(), static_cast<std::streamsize>(archive->size()));
    // Closing flushes the buffer, and a failed flush marks the stream as failed. Testing after it
    // therefore catches a failed open, write or flush with one check; testing before it could miss
    // a full disk.
    file.close();
    if (!file) {
        return std::unexpected("Cannot write " + *out_path + ".");
    }
    io.out << "Wrote " << *out_path << " (" << archive->size() << " bytes).\n";
    return {};
}

// The first number of each spec is the count of positionals the command reads: 2 for add-user
// (database and address), 0 for make-demo-zip. Next come the options with a value, then the bare
// flags. The table is built on the first call and lives until the program ends, so the reference
// stays valid.
const std::vector<CommandEntry>& commands() {
    static const std::vector<CommandEntry> table = {
        {"init", {1, {}, {}}, init_command},
        {"add-user", {2, {"display-name"}, {}}, add_user_command},
        {"add-build",
         {1,
          {"slug", "name", "product", "version", "zip", "notes", "min-os", "platform", "channel"},
          {"free", "paid"}},
         add_build_command},
        {"publish-release",
         {1, {"version", "notes", "download-url", "sha256", "platform"}, {}},
         publish_release_command},
        {"seed-demo", {1, {}, {}}, seed_demo_command},
        {"make-demo-zip", {0, {"product", "version", "out", "platform"}, {}}, make_demo_zip_command},
    };
    return table;
}

// Returns an exit status directly because it has several outcomes: 2 for a wrong option value,
// otherwise whatever serve_database reports.
int serve_command(const ParsedArgs& args, const CliStreams& io) {
    auto options = serve_options_of(args);
    if (!options) {
        io.err << "varn-hub-service: " << options.error() << '\n';
        return 2;
    }
    return serve_database(args.positionals.at(0), *options, io.out, io.err);
}

} // namespace

int run_service_cli(std::span<const std::string> args, const CliStreams& io) {
    // The empty test must come first, since args[0] doesn't exist without arguments. A bare call
    // is a usage error (error stream, status 2); a request for help is a success (output stream,
    // status 0).
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? io.err : io.out) << usage_text;
        return args.empty() ? 2 : 0;
    }
    const std::string& name = args[0];
    if (name == "serve") {
        auto parsed = parse_args(args.subspan(1), serve_accepted_options());
        if (!parsed) {
            io.err << "varn-hub-service serve: " << parsed.error() << '\n';
            return 2;
        }
        return serve_command(*parsed, io);
    }
    for (const CommandEntry& command : commands()) {
        if (command.name != name) {
            continue;
        }
        // The command name is left out: for "init hub.db" the parser sees only "hub.db", which
        // becomes positional 0.
        auto parsed = parse_args(args.subspan(1), command.spec);
        if (!parsed) {
            io.err << "varn-hub-service " << name << ": " << parsed.error() << '\n';
            return 2;
        }
        auto done = command.run(*parsed, io);
        if (!done) {
            io.err << "varn-hub-service " << name << ": " << done.error() << '\n';
            return 1;
        }
        return 0;
    }
    // Reached only when no table entry matched, because a match returns from inside the loop.
    io.err << "varn-hub-service: unknown command \"" << name << "\"; see varn-hub-service --help.\n";
    return 2;
}

} // namespace varn::server
