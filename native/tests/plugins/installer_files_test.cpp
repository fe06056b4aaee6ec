// The installer's work once the archive has arrived: digest, staging, bundle, registry.

#include "plugins/installer.h"

#include "platform/system_text.h"

#include "plugins/plugin_commands.h"

#include "plugins/bundle_files.h"
#include "plugins/digest.h"
#include "plugins/install_record.h"
#include "plugins/registry.h"
#include "support/symbolic_links.h"
#include "support/system_errors.h"
#include "test_archive.h"
#include "test_files.h"
#include "zip/central_directory.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::bytes_of;
using test::read_file;
using test::read_tree;
using test::stored_zip;
using test::TempLocations;
using test::Tree;
using test::write_file;
using test::write_tree;

// The name shown to users is "Name" for each plug-in and differs from the product, so a bundle
// folder named after the wrong one would show. With the digest left empty, no integrity check is
// made.
Plugin plugin(std::string slug, std::string product, std::string version, std::string sha256 = "") {
    return Plugin{std::move(slug), "Name", std::move(product),
                  Latest{std::move(version), 0, std::move(sha256), "", "", ""}, false};
}

const std::string product_zip = stored_zip({{"Product.vst3/", ""},
                                            {"Product.vst3/Contents/", ""},
                                            {"Product.vst3/Contents/x86_64-win/Product.vst3", "binary 1.0"},
                                            {"Product.vst3/Contents/Resources/moduleinfo.json", "{}"}});
// What the archive above unpacks to, with paths counted from inside the bundle. Only files are
// listed; the archive's folder entries have no counterpart here.
const Tree product_tree = {{"Contents/x86_64-win/Product.vst3", "binary 1.0"},
                           {"Contents/Resources/moduleinfo.json", "{}"}};

// Nothing but the installed bundles (and the VST3 folder itself) is left in the VST3 folder.
void expect_only_bundles(const TempLocations& home, std::set<std::string> bundles) {
    // A directory is listed in no fixed order, hence the set. Names that begin with a dot are
    // listed too, so a staging folder or an old bundle left aside fails the comparison. The VST3
    // folder has to exist even when no bundle is expected, because the iterator throws on a
    // missing one.
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(home.vst3_dir()))
        found.insert(path_to_text(entry.path().filename()));
    EXPECT_EQ(found, bundles);
}

TEST(InstallFiles, a_digest_worked_out_while_the_archive_arrived_is_recorded_for_its_entry_alone) {
    TempLocations home;
    const std::span<const std::uint8_t> bytes = bytes_of(product_zip);
    const auto entries = zip::read_central_directory(bytes);
    ASSERT_TRUE(entries) << entries.error();
    // The entry's identity is taken from the archive as the reader sees it, because an arrived
    // digest is matched by identity and not by name.
    const auto binary =
        std::ranges::find(*entries, "Product.vst3/Contents/x86_64-win/Product.vst3", &zip::ZipEntry::name);
    ASSERT_NE(binary, entries->end());
    // Planted values show which digest the record took; one for no entry of the archive changes
    // nothing.
    zip::EntryIdentity elsewhere = binary->identity();
    // One byte of difference in the header offset is enough to make this the identity of some
    // other entry.
    elsewhere.local_header_offset += 1;
    ArrivedDigests arrived{{binary->identity(), {10, "planted"}}, {elsewhere, {2, "elsewhere"}}};
    ASSERT_TRUE(install_download(home.locations(), plugin("prod", "Product", "1.0"),
                                 DownloadedArchive{bytes, sha256_hex(bytes), std::move(arrived)}));
    const auto record = load_install_record(install_record_path(home.locations(), "prod"));
    ASSERT_TRUE(record);
    // The binary takes the planted digest with its 10 bytes, while moduleinfo.json, for which none
    // arrived, has the real digest of its 2 bytes. The comparison also fixes the order: Resources
    // comes first here although the archive holds it last.
    EXPECT_EQ(record->files, (std::vector<RecordedFile>{
                                 {"Contents/Resources/moduleinfo.json", 2, sha256_hex(bytes_of("{}"))},
                                 {"Contents/x86_64-win/Product.vst3", 10, "planted"}}));
}

TEST(InstallFiles, an_old_bundle_left_aside_by_an_install_cut_short_comes_back_or_goes) {
    const Tree old_bundle{{"old.dll", "1"}};
    {
        // Killed between moving the old bundle aside and putting the new one in: nothing is at
        // the bundle's place. An install that then fails before placing anything leaves the old
        // bundle where it was, and no leftovers.
        TempLocations home;
        // These are the two folders such a stop leaves behind: the old bundle under its name with
        // a leading dot and ".old", and the half-unpacked new one under ".tmp".
        write_tree(home.vst3_dir() / ".Product.vst3.old", old_bundle);
        write_tree(home.vst3_dir() / ".Product.vst3.tmp", {{"Product.vst3/half.dll", "2"}});
        // An archive without a bundle makes this install fail, so whatever stands at the bundle's
        // place afterwards was put there by the recovery.
        const auto installed = install_download(home.locations(), plugin("prod", "Product", "2.0"),
                                                bytes_of(stored_zip({{"readme.txt", "no bundle"}})));
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "no .vst3 bundle inside the download");
        EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), old_bundle);
        expect_only_bundles(home, {"Product.vst3"});
    }
    {
        // Killed after the new bundle was in place: the old one is deleted, the new one stays.
        TempLocations home;
        write_tree(home.vst3_dir() / "Product.vst3", product_tree);
        // Here both places are filled. The bundle in place counts as the finished one, so the copy
        // set aside is no longer needed.
        write_tree(home.vst3_dir() / ".Product.vst3.old", old_bundle);
        const auto installed = install_download(home.locations(), plugin("prod", "Product", "2.0"),
                                                bytes_of(stored_zip({{"readme.txt", "no bundle"}})));
        // This install fails as well, so the old copy goes because of the recovery and not because
        // a newer bundle replaced it.
        ASSERT_FALSE(installed);
        EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree);
        expect_only_bundles(home, {"Product.vst3"});
    }
}

TEST(InstallFiles, a_bundle_that_is_a_link_is_refused_and_nothing_moves) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    // Moved as it is, the link would dangle once the staging folder is gone.
    TempLocations home;
    write_tree(home.vst3_dir() / "Product.vst3", product_tree);
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prod", "1.0"}}));
    // The link points to a folder with proper contents in the same archive, so a check that
    // followed links would take it for a bundle.
    const std::string archive = stored_zip({{"real/", ""},
                                            {"real/Contents/a.dll", "a"},
                                            {std::string(test::link_prefix) + "Product.vst3", "real"}});
    const auto installed =
        install_download(home.locations(), plugin("prod", "Product", "2.0"), bytes_of(archive));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), link_bundle_text);
    EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree);
    // The entry stays at 1.0 together with the old bundle: a refused update changes neither of
    // them.
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}}));
    expect_only_bundles(home, {"Product.vst3"});
}

TEST(InstallFiles, installs_the_bundle_wherever_the_archive_holds_it_under_the_product_name) {
    struct Case {
        const char* name;
        test::ArchiveEntries entries;
    };
    // Each archive must end as the same tree under Product.vst3. A bundle named after the product
    // is preferred, even when Zzz.vst3 comes before it in the archive. Other.vst3 is taken because
    // it is the only one, and is renamed on the way. The readme in the wrapper folder is left out.
    const Case cases[] = {
        {"top level",
         {{"Product.vst3/Contents/x86_64-win/Product.vst3", "binary 1.0"},
          {"Product.vst3/Contents/Resources/moduleinfo.json", "{}"}}},
        {"wrapper folder",
         {{"Product-1.2/", ""},
          {"Product-1.2/Product.vst3/Contents/x86_64-win/Product.vst3", "binary 1.0"},
          {"Product-1.2/Product.vst3/Contents/Resources/moduleinfo.json", "{}"},
          {"Product-1.2/readme.txt", "r"}}},
        {"another name",
         {{"Other.vst3/Contents/x86_64-win/Product.vst3", "binary 1.0"},
          {"Other.vst3/Contents/Resources/moduleinfo.json", "{}"}}},
        {"beside another bundle",
         {{"Zzz.vst3/Contents/other", "o"},
          {"Product.vst3/Contents/x86_64-win/Product.vst3", "binary 1.0"},
          {"Product.vst3/Contents/Resources/moduleinfo.json", "{}"}}},
    };
    for (const auto& c : cases) {
        TempLocations home;
        const auto installed = install_download(home.locations(), plugin("prod", "Product", "1.2"),
                                                bytes_of(stored_zip(c.entries)));
        ASSERT_TRUE(installed) << c.name << ": " << installed.error();
        EXPECT_EQ(*installed, "1.2");
        EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree) << c.name;
        expect_only_bundles(home, {"Product.vst3"});
        // The file is compared byte for byte: an indent of two spaces and no line end after the
        // closing brace.
        EXPECT_EQ(read_file(home.installed_path()), "{\n  \"prod\": \"1.2\"\n}");
    }
}

// Neither bundle has the product's name, and the test leaves open which one is taken. It rules out
// a mixture of the two and a second bundle beside the first.
TEST(InstallFiles, of_two_other_bundles_installs_exactly_one_of_them) {
    TempLocations home;
    const std::string zip = stored_zip({{"One.vst3/one.dll", "1"}, {"Two.vst3/two.dll", "2"}});
    ASSERT_TRUE(install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(zip)));
    const Tree installed = read_tree(home.vst3_dir() / "Product.vst3");
    EXPECT_TRUE(installed == (Tree{{"one.dll", "1"}}) || installed == (Tree{{"two.dll", "2"}}));
    expect_only_bundles(home, {"Product.vst3"});
}

TEST(InstallFiles, checks_the_digest_ignoring_case_only_and_skips_an_empty_one) {
    const std::string digest = sha256_hex(bytes_of(product_zip));
    std::string upper = digest;
    // The cast to an unsigned character is needed because toupper is undefined for negative
    // values, which a plain char can hold.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string sha256;
        bool installs;
    };
    // Upper and lower case mean the same digest, and an empty one asks for no check. Nothing is
    // trimmed, so a space or a line end at either side makes a mismatch, as does a digest with its
    // first digit missing, 63 characters instead of 64.
    const Case cases[] = {{digest, true},           {upper, true},          {"", true},
                          {digest + " ", false},    {digest + "\n", false}, {" " + digest, false},
                          {digest.substr(1), false}};
    for (const auto& c : cases) {
        TempLocations home;
        const auto installed = install_download(home.locations(), plugin("prod", "Product", "1.0", c.sha256),
                                                bytes_of(product_zip));
        if (c.installs) {
            EXPECT_TRUE(installed) << c.sha256;
            EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree);
        } else {
            ASSERT_FALSE(installed) << c.sha256;
            EXPECT_EQ(installed.error(), "Downloaded file failed its integrity check.");
            // The digest is checked before the first folder is made, so a refused download leaves
            // not even the data folder behind.
            EXPECT_FALSE(fs::exists(home.root() / "data")) << "nothing is written";
            EXPECT_FALSE(fs::exists(home.installed_path()));
        }
    }
}

TEST(InstallFiles, a_body_that_is_not_an_archive_fails_with_the_reader_error_or_the_digest_check) {
    const std::string page = "<html>Service unavailable</html>";
    {
        TempLocations home;
        const auto installed =
            install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(page));
        ASSERT_FALSE(installed);
        EXPECT_FALSE(installed.error().empty());
        // The message is the archive reader's own, so its wording is left open. It must only
        // differ from the one for a readable archive that holds no bundle.
        EXPECT_NE(installed.error(), "no .vst3 bundle inside the download");
        expect_only_bundles(home, {}); // the staging folder is gone again
        EXPECT_FALSE(fs::exists(home.installed_path()));
    }
    {
        TempLocations home;
        const auto installed = install_download(
            home.locations(), plugin("prod", "Product", "1.0", sha256_hex(bytes_of(product_zip))),
            bytes_of(page));
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "Downloaded file failed its integrity check.");
        // With a digest given, the install stops before staging and the VST3 folder is never made.
        // Without one, as above, the folder is made and left empty.
        EXPECT_FALSE(fs::exists(home.vst3_dir()));
    }
}

TEST(InstallFiles, failures_after_staging_leave_no_staging_folder_and_no_registry_change) {
    struct Case {
        const char* name;
        std::string archive;
        std::string error; // empty: the reader's own text
    };
    // The first two archives can be read but hold no bundle: "Product" lacks the extension, and
    // the other has no entries at all. The third does hold a bundle, yet one entry that points
    // outside is enough to fail the whole install.
    const Case cases[] = {
        {"no bundle", stored_zip({{"Product/Contents/a.dll", "a"}, {"readme.txt", "r"}}),
         "no .vst3 bundle inside the download"},
        {"empty archive", stored_zip({}), "no .vst3 bundle inside the download"},
        {"escaping entry", stored_zip({{"Product.vst3/a.dll", "a"}, {"../escaped.txt", "x"}}), ""},
    };
    for (const auto& c : cases) {
        TempLocations home;
        // An entry of another plug-in is there beforehand, so a registry that was emptied or
        // written anew would be noticed.
        ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"other", "1"}}));
        const auto installed =
            install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(c.archive));
        ASSERT_FALSE(installed) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(installed.error(), c.error) << c.name;
        }
        // Unpacked from the staging folder, "../escaped.txt" would land in the VST3 folder, where
        // this check sees it. The next one looks a folder higher.
        expect_only_bundles(home, {});
        EXPECT_FALSE(fs::exists(home.vst3_dir().parent_path() / "escaped.txt")) << c.name;
        EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"other", "1"}})) << c.name;
    }
}

// The bundle is looked up by the file system: Windows's ignores case, so there "Product.VST3" is
// the product's bundle; Linux's does not, and finds none.
// The product name is UTF-8 and reaches the file system as the same characters on every
// platform (on Windows as UTF-16, never through the ANSI code page).
TEST(InstallFiles, a_product_name_beyond_ascii_names_the_bundle_folder_exactly) {
    TempLocations home;
    // Each accented letter is written as its two UTF-8 bytes. The t between them is not a
    // hexadecimal digit, so it ends the escape before it and needs no split string.
    const std::string product = "VARN Prisme \xC3\x89t\xC3\xA9";
    const auto installed = install_download(home.locations(), plugin("prisme", product, "1.0"),
                                            bytes_of(stored_zip({{product + ".vst3/Contents/a.dll", "a"}})));
    ASSERT_TRUE(installed) << installed.error();
    expect_only_bundles(home, {product + ".vst3"});
    // A removal needs nothing but the locations: the rest of the context is null or empty. It must
    // find the folder under the same characters the install used.
    ASSERT_TRUE(uninstall_plugin(CommandContext{nullptr, {}, home.locations(), {}},
                                 plugin("prisme", product, "1.0")));
    expect_only_bundles(home, {});
}

TEST(InstallFiles, an_upper_case_extension_is_the_bundle_only_where_names_ignore_case) {
    TempLocations home;
    const auto installed = install_download(home.locations(), plugin("prod", "Product", "1.0"),
                                            bytes_of(stored_zip({{"Product.VST3/Contents/a.dll", "a"}})));
#ifdef _WIN32
    ASSERT_TRUE(installed) << installed.error();
    // The bundle is asked for under the product's own spelling, with the extension in lower case.
    EXPECT_EQ(read_file(home.vst3_dir() / "Product.vst3" / "Contents" / "a.dll"), "a");
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}}));
#else
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "no .vst3 bundle inside the download");
    expect_only_bundles(home, {});
#endif
}

TEST(InstallFiles, a_leftover_staging_folder_is_removed_first) {
    TempLocations home;
    // Were the archive unpacked on top of this, the staging folder would hold Stale.vst3 as a
    // second bundle beside the new one.
    write_tree(home.vst3_dir() / ".Product.vst3.tmp", {{"Stale.vst3/stale.dll", "stale"}, {"junk", "j"}});
    ASSERT_TRUE(install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(product_zip)));
    EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree);
    expect_only_bundles(home, {"Product.vst3"});
}

TEST(InstallFiles, reinstalling_replaces_the_bundle_completely) {
    TempLocations home;
    // The new archive has no only-old.png, so copying the new files over the old folder would
    // leave that file behind and fail the comparison.
    write_tree(home.vst3_dir() / "Product.vst3", {{"Contents/x86_64-win/Product.vst3", "binary 0.9"},
                                                  {"Contents/Resources/only-old.png", "o"}});
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prod", "0.9"}}));
    ASSERT_TRUE(install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(product_zip)));
    EXPECT_EQ(read_tree(home.vst3_dir() / "Product.vst3"), product_tree);
    expect_only_bundles(home, {"Product.vst3"});
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}}));
}

// A bundle is a folder here, so a plain file in its place is not treated as an earlier version to
// be replaced. The install fails with the system's own error text, removes its staging folder and
// records no version.
TEST(InstallFiles, a_plain_file_at_the_destination_fails_and_is_left_alone) {
    TempLocations home;
    write_file(home.vst3_dir() / "Product.vst3", "a plain file");
    const auto installed =
        install_download(home.locations(), plugin("prod", "Product", "1.0"), bytes_of(product_zip));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), test::not_a_folder_text());
    EXPECT_EQ(read_file(home.vst3_dir() / "Product.vst3"), "a plain file");
    expect_only_bundles(home, {"Product.vst3"});
    EXPECT_FALSE(fs::exists(home.installed_path()));
}

TEST(InstallFiles, refuses_a_missing_build_or_an_unusable_product_before_writing_anything) {
    TempLocations home;
    Plugin no_build = plugin("prod", "Product", "1.0");
    // A plug-in without a latest build is a valid listing, so the install has to check for one
    // before it reads the version or the digest.
    no_build.latest.reset();
    const auto without_build = install_download(home.locations(), no_build, bytes_of(product_zip));
    ASSERT_FALSE(without_build);
    EXPECT_EQ(without_build.error(), "No build available for this platform.");
    // The product becomes the name of a folder, so it may not be empty, mean the folder itself or
    // its parent, or contain a separator or a drive colon. The backslash and the colon are refused
    // on every platform, not only on Windows.
    for (const char* product : {"", ".", "..", "a/b", "a\\b", "C:x"}) {
        const auto installed =
            install_download(home.locations(), plugin("prod", product, "1.0"), bytes_of(product_zip));
        ASSERT_FALSE(installed) << product;
        EXPECT_EQ(installed.error(),
                  "The product name \"" + std::string(product) + "\" cannot be used as a folder name.");
    }
    // Looked at once after all seven refusals, so none of them can have made the folder.
    EXPECT_FALSE(fs::exists(home.root() / "data"));
}

TEST(InstallFiles, records_the_version_verbatim_and_keeps_other_entries) {
    TempLocations home;
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"a", "1"}, {"prod", "0.1"}}));
    // The outer spaces must not be trimmed, and the quotation marks must survive being written to
    // the JSON file and read back. The text need not look like a version at all.
    ASSERT_TRUE(install_download(home.locations(), plugin("prod", "Product", " 1.0-\"beta\" "),
                                 bytes_of(product_zip)));
    EXPECT_EQ(load_registry(home.installed_path()),
              (InstalledRegistry{{"a", "1"}, {"prod", " 1.0-\"beta\" "}}));
}

// Eight installs of the same product compete for one bundle folder and one registry entry. Any of
// them may finish last, so the test reads the winner from the registry and asks that the bundle on
// disk be exactly that one's.
TEST(InstallFiles, installs_of_one_product_at_once_end_with_one_whole_bundle_and_its_version) {
    TempLocations home;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &home] {
            const std::string version = "1." + std::to_string(i);
            // Each archive tells its version twice, in version.txt and in the name of an empty
            // file. If the files of installs 3 and 5 were mixed, both v3 and v5 would be there.
            const std::string zip =
                stored_zip({{"P.vst3/version.txt", version}, {"P.vst3/v" + std::to_string(i), ""}});
            EXPECT_TRUE(install_download(home.locations(), plugin("p", "P", version), bytes_of(zip)));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const InstalledRegistry registry = load_registry(home.installed_path());
    ASSERT_EQ(registry.size(), 1u);
    const std::string version = registry.at("p");
    // Drops the leading "1.", so version "1.5" gives "5" and the bundle must hold the file v5.
    const std::string index = version.substr(2);
    EXPECT_EQ(read_tree(home.vst3_dir() / "P.vst3"), (Tree{{"version.txt", version}, {"v" + index, ""}}));
    expect_only_bundles(home, {"P.vst3"});
}

TEST(InstallFiles, fifty_installs_and_removals_of_different_plugins_at_once_keep_every_entry) {
    TempLocations home;
    // Plug-ins 0 to 24 are installed before and removed during the run; 25 to 49 are installed.
    for (int i = 0; i < 25; ++i) {
        // Each plug-in has its own slug and product, so the threads below never share a bundle
        // folder. What they do share is the VST3 folder and the registry file.
        const std::string product = "P" + std::to_string(i);
        ASSERT_TRUE(install_download(home.locations(), plugin("p" + std::to_string(i), product, "1"),
                                     bytes_of(stored_zip({{product + ".vst3/a", "a"}}))));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i) {
        // The number is copied into the thread because the loop goes on counting while the thread
        // runs; the locations outlive the threads and are shared by reference.
        threads.emplace_back([i, &home] {
            const std::string slug = "p" + std::to_string(i);
            const std::string product = "P" + std::to_string(i);
            if (i < 25) {
                EXPECT_TRUE(uninstall_plugin(CommandContext{nullptr, {}, home.locations(), {}},
                                             plugin(slug, product, "1")));
            } else {
                // The file holds the plug-in's own slug, so a bundle placed under another
                // product's name would be found out by its contents.
                const std::string zip = stored_zip({{product + ".vst3/a", slug}});
                EXPECT_TRUE(install_download(home.locations(), plugin(slug, product, "2"), bytes_of(zip)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Each thread reads the registry, changes one entry and writes it back. If two of these
    // overlapped, the later write would undo the earlier one: a removed plug-in from 0 to 24 would
    // be listed again, or one from 25 to 49 would be missing.
    InstalledRegistry expected;
    std::set<std::string> bundles;
    for (int i = 25; i < 50; ++i) {
        expected["p" + std::to_string(i)] = "2";
        bundles.insert("P" + std::to_string(i) + ".vst3");
        EXPECT_EQ(read_tree(home.vst3_dir() / ("P" + std::to_string(i) + ".vst3")),
                  (Tree{{"a", "p" + std::to_string(i)}}));
    }
    EXPECT_EQ(load_registry(home.installed_path()), expected);
    // The folders must agree with the registry: 25 bundles are left, those of the removed plug-ins
    // are gone, and no thread has left a staging folder.
    expect_only_bundles(home, bundles);
}

} // namespace
} // namespace varn
