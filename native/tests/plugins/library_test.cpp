// What the hub keeps of the user's library: install records, update all, the previous version and
// rollback, verify, what removal deletes, and the catalogue kept for offline use.

#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/digest.h"
#include "plugins/install_record.h"
#include "plugins/plugin_commands.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::call_command;
using test::read_file;
using test::write_file;

// Follows a plug-in through install, update, rollback, verify, repair and removal, and checks that
// the bundle, the registry, the install record and the kept previous version agree after each
// step. A test publishes a version on the shelf, run sends the matching row to a command, and the
// results are read back from disk or through verify_plugin and installed_details. Bundles live in
// the VST3 folder, while records and previous versions live under the local data folder, in
// Installs and Previous. A slug must be on the shelf before run is called for it.
class Library : public ::testing::Test {
  protected:
    // Builds the row on each call, so a command gets the version that is on the shelf at that
    // moment: a put followed by install is an update.
    CommandOutcome run(const std::string& command, const std::string& slug) {
        return call_command(context, command, test::plugin_args(context, slug));
    }

    // ASSERT_TRUE returns from this helper only. A failed install marks the test as failed, but
    // the test body goes on to its next line.
    void install(const std::string& slug) {
        const auto installed = run("install_plugin", slug);
        ASSERT_TRUE(installed) << installed.error();
    }

    fs::path bundle(const std::string& product) const { return home.vst3_dir() / (product + ".vst3"); }

    test::TempLocations home;
    test::TestHub hub;
    test::PluginShelf shelf{hub};
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
};

TEST_F(Library, an_install_records_every_file_of_its_bundle_with_its_size_and_digest) {
    // Large enough to be hashed on a spare thread once the other writer is done.
    std::string binary(6 << 20, 'b');
    // Puts a changing byte at every 4093rd place: offset 4093 gets 1, 8186 gets 2, and the value
    // wraps to 0 after 255. Without it, long stretches of the data would be alike, and a block
    // hashed twice or out of order could go unnoticed.
    for (std::size_t i = 0; i < binary.size(); i += 4093)
        binary[i] = static_cast<char>(i / 4093);
    // The bundle sits below a "dist" folder, next to a readme. Recorded paths must start inside
    // the bundle, and the readme must not be among them.
    shelf.put_archive("verb", "Verb", "1.0",
                      test::stored_zip({{"dist/", ""},
                                        {"dist/Verb.vst3/Contents/x86_64-win/Verb.vst3", binary},
                                        {"dist/Verb.vst3/Contents/Resources/moduleinfo.json", "{}"},
                                        {"dist/readme.txt", "not in the bundle"}}));
    install("verb");
    const auto record = load_install_record(home.local_data_dir() / "Installs" / "verb.json");
    ASSERT_TRUE(record);
    // Paths are relative to the bundle and use forward slashes. They stand in path order here, the
    // reverse of their order in the archive; "{}" accounts for the size of 2.
    EXPECT_EQ(*record,
              (InstallRecord{
                  "1.0",
                  "Verb.vst3",
                  {{"Contents/Resources/moduleinfo.json", 2, sha256_hex(test::bytes_of("{}"))},
                   {"Contents/x86_64-win/Verb.vst3", binary.size(), sha256_hex(test::bytes_of(binary))}}}));
    // Kept on this machine, never where hosts scan.
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Installs"));
}

TEST_F(Library, update_all_installs_every_update_and_goes_on_after_a_failure) {
    for (const char* slug : {"a", "b", "c", "d"})
        shelf.put(slug, std::string("P") + slug, "1.0");
    for (const char* slug : {"a", "b", "c"})
        install(slug);
    shelf.put("a", "Pa", "2.0");
    // The broken download belongs to the middle slug, so the result for "c" shows that the run
    // went on past the failure.
    shelf.put_archive("b", "Pb", "2.0", "not an archive");
    shelf.put("c", "Pc", "2.0");
    const auto results = call_command(context, "update_all");
    // One failed plug-in does not fail the command. The outcome is still a list, and the failure
    // is an "error" in that plug-in's own entry.
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), 3u) << dump_compact(*results); // "d" is not installed
    EXPECT_EQ((*results)[0], (Json{{"slug", "a"}, {"version", "2.0"}}));
    EXPECT_EQ((*results)[1]["slug"], "b");
    EXPECT_TRUE((*results)[1].contains("error"));
    EXPECT_EQ((*results)[2], (Json{{"slug", "c"}, {"version", "2.0"}}));
    // "b" must still be registered as 1.0, since its update did not go through.
    EXPECT_EQ(load_registry(home.installed_path()),
              (InstalledRegistry{{"a", "2.0"}, {"b", "1.0"}, {"c", "2.0"}}));
}

TEST_F(Library, an_update_keeps_the_version_it_replaced_and_rollback_swaps_them) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    // One version has been installed so far, so there is nothing to go back to. The error names
    // the product, not the slug.
    const auto no_previous = run("rollback_plugin", "verb");
    ASSERT_FALSE(no_previous);
    EXPECT_EQ(no_previous.error(), "No previous version of Verb is kept.");

    shelf.put("verb", "Verb", "2.0");
    install("verb");
    // The replaced bundle is filed under slug and then version, as a whole folder that can be put
    // back.
    EXPECT_EQ(read_file(home.local_data_dir() / "Previous" / "verb" / "1.0" / "Verb.vst3" / "version.txt"),
              "1.0");
    EXPECT_EQ(read_file(bundle("Verb") / "version.txt"), "2.0");

    // The outcome is the version now in place, not the one that was left.
    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json("1.0")));
    EXPECT_EQ(read_file(bundle("Verb") / "version.txt"), "1.0");
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"verb", "1.0"}}));
    // The record has to go back together with the bundle. If it still described 2.0, the verify
    // below would report version.txt as changed.
    EXPECT_EQ(load_install_record(home.local_data_dir() / "Installs" / "verb.json")->version, "1.0");
    EXPECT_EQ(run("verify_plugin", "verb")->at("status"), "ok");
    // The version rolled back from is the one kept now, so a second rollback undoes the first.
    EXPECT_FALSE(fs::exists(home.local_data_dir() / "Previous" / "verb" / "1.0"));
    EXPECT_EQ(run("rollback_plugin", "verb"), CommandOutcome(Json("2.0")));
    EXPECT_EQ(read_file(bundle("Verb") / "version.txt"), "2.0");

    // Only one previous version is kept.
    shelf.put("verb", "Verb", "3.0");
    // Before this install 2.0 is in place and 1.0 is kept. The update files 2.0 as the previous
    // version, and 1.0 has to go.
    install("verb");
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(home.local_data_dir() / "Previous" / "verb"))
        kept.push_back(entry.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{"2.0"});
    // Each bundle here is a single version.txt holding its version as text, so "3.0" and "2.0"
    // give 3 bytes each. previous_is_newer is false because 2.0 is below 3.0.
    EXPECT_EQ(call_command(context, "installed_details"),
              CommandOutcome(Json::array({Json{{"slug", "verb"},
                                               {"version", "3.0"},
                                               {"path", bundle("Verb").string()},
                                               {"size_bytes", 3},
                                               {"files", 1},
                                               {"previous", "2.0"},
                                               {"previous_size_bytes", 3},
                                               {"previous_is_newer", false},
                                               {"kept_bundle", nullptr}}})));

    // Removal takes the previous version and the record along; the registry form is unchanged.
    ASSERT_TRUE(run("uninstall_plugin", "verb"));
    EXPECT_FALSE(fs::exists(home.local_data_dir() / "Previous" / "verb"));
    EXPECT_FALSE(fs::exists(home.local_data_dir() / "Installs" / "verb.json"));
    EXPECT_EQ(read_file(home.installed_path()), "{}");
}

TEST_F(Library, verify_tells_changed_missing_and_added_files_and_bundles_without_a_record) {
    shelf.put_archive(
        "verb", "Verb", "1.0",
        test::stored_zip({{"Verb.vst3/a.txt", "a"}, {"Verb.vst3/b.txt", "b"}, {"Verb.vst3/c/d.txt", "d"}}));
    install("verb");
    // The three lists are present even when empty, so a reader of the result need not test for the
    // keys.
    EXPECT_EQ(run("verify_plugin", "verb"), CommandOutcome(Json{{"status", "ok"},
                                                                {"changed", Json::array()},
                                                                {"missing", Json::array()},
                                                                {"added", Json::array()}}));

    // A comparison of sizes alone would pass this file; only its digest tells the change.
    write_file(bundle("Verb") / "a.txt", "A"); // same size, other bytes
    fs::remove(bundle("Verb") / "c" / "d.txt");
    write_file(bundle("Verb") / "e.txt", "new");
    // b.txt was left alone and so appears in no list. Each of the other files falls into exactly
    // one.
    EXPECT_EQ(
        run("verify_plugin", "verb"),
        CommandOutcome(Json{
            {"status", "modified"}, {"changed", {"a.txt"}}, {"missing", {"c/d.txt"}}, {"added", {"e.txt"}}}));

    fs::remove_all(bundle("Verb"));
    // With the folder gone, the names under "missing" can come only from the record, which
    // outlives the bundle.
    EXPECT_EQ(run("verify_plugin", "verb"), CommandOutcome(Json{{"status", "missing"},
                                                                {"changed", Json::array()},
                                                                {"missing", {"a.txt", "b.txt", "c/d.txt"}},
                                                                {"added", Json::array()}}));

    // Installed before records were kept.
    install("verb");
    // The bundle itself is intact. Without a record there is nothing to compare it with, so the
    // status is neither "ok" nor "modified".
    fs::remove(home.local_data_dir() / "Installs" / "verb.json");
    EXPECT_EQ(run("verify_plugin", "verb")->at("status"), "unrecorded");
}

TEST_F(Library, repair_puts_the_installed_files_right_and_carries_the_ones_the_user_added) {
    shelf.put_archive("verb", "Verb", "1.0",
                      test::stored_zip({{"Verb.vst3/a.txt", "a"}, {"Verb.vst3/c/d.txt", "d"}}));
    install("verb");
    // One installed file is altered and one deleted, then two files are added: repair must undo
    // the first two and keep the others.
    write_file(bundle("Verb") / "a.txt", "A");
    fs::remove(bundle("Verb") / "c" / "d.txt");
    write_file(bundle("Verb") / "Presets" / "mine.fxp", "my preset");
    write_file(bundle("Verb") / "notes.txt", "my notes");
    // The version now in the catalogue brings a file of the name the user gave one of theirs.
    shelf.put_archive(
        "verb", "Verb", "1.1",
        test::stored_zip(
            {{"Verb.vst3/a.txt", "a"}, {"Verb.vst3/c/d.txt", "d"}, {"Verb.vst3/notes.txt", "notes"}}));

    // Repair installs what the catalogue offers now, so the outcome is 1.1 although 1.0 was the
    // version damaged.
    EXPECT_EQ(run("repair_plugin", "verb"), CommandOutcome(Json("1.1")));
    // The download's notes.txt takes the name, and the user's file moves to notes.txt.added. The
    // preset clashes with nothing and keeps its path.
    EXPECT_EQ(test::read_tree(bundle("Verb")), (test::Tree{{"a.txt", "a"},
                                                           {"c/d.txt", "d"},
                                                           {"notes.txt", "notes"},
                                                           {"notes.txt.added", "my notes"},
                                                           {"Presets/mine.fxp", "my preset"}}));
    // The record names what the download holds, so the user's files stay theirs.
    EXPECT_EQ(run("verify_plugin", "verb"),
              CommandOutcome(Json{{"status", "modified"},
                                  {"changed", Json::array()},
                                  {"missing", Json::array()},
                                  {"added", {"Presets/mine.fxp", "notes.txt.added"}}}));
    // Reinstall keeps its meaning: the bundle as the download has it.
    install("verb");
    // "ok" also means that no added files are left: a plain install, unlike a repair, does not
    // carry the user's two files over.
    EXPECT_EQ(run("verify_plugin", "verb")->at("status"), "ok");
}

TEST_F(Library, verify_refuses_a_bundle_that_is_a_link_as_the_installer_does) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    const fs::path elsewhere = home.root() / "elsewhere.vst3";
    // The files stay complete and can still be reached through the link, so the link itself is the
    // only ground for a refusal.
    fs::rename(bundle("Verb"), elsewhere);
    std::error_code error;
    // The overload with an error code does not throw where links cannot be made, for instance on
    // Windows without the needed right, so the test can skip itself.
    fs::create_directory_symlink(elsewhere, bundle("Verb"), error);
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    const auto verified = run("verify_plugin", "verb");
    // The refusal is a failed outcome, not a status such as "modified" or "missing".
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), link_bundle_verify_text);
}

TEST_F(Library, a_record_whose_bundle_is_no_bundle_folder_name_is_not_used) {
    shelf.put("verb", "Verb", "1.0");
    install("verb");
    const fs::path record = home.local_data_dir() / "Installs" / "verb.json";
    // A folder outside the VST3 folder, which must be neither measured nor offered for deletion.
    const fs::path outside = home.root() / "outside";
    // The 4096 bytes make a wrong measurement visible, because size_bytes would then not be 0.
    write_file(outside / "big.bin", std::string(4096, 'x'));
    // The names climb out of the folder, lack the suffix, contain a separator, or have nothing but
    // dots before "vst3". Inside this loop the variable hides the fixture's bundle(), which is
    // used again after it.
    for (const std::string bundle :
         {"../../outside", "../outside.vst3", "Verb", "a/Verb.vst3", ".vst3", "..vst3"}) {
        // Only the bundle name varies between rounds; version and files stay valid, so a null path
        // can be put down to the name.
        write_file(record, Json{{"version", "1.0"}, {"bundle", bundle}, {"files", Json::array()}}.dump());
        const auto details = call_command(context, "installed_details");
        ASSERT_TRUE(details) << details.error();
        // The plug-in is still listed, since the registry knows it. Just the path and the size are
        // withheld.
        EXPECT_EQ(details->at(0).at("path"), nullptr) << bundle;
        EXPECT_EQ(details->at(0).at("size_bytes"), 0) << bundle;
    }
    // The installer's own name is used as before.
    write_file(record, Json{{"version", "1.0"}, {"bundle", "Verb.vst3"}, {"files", Json::array()}}.dump());
    EXPECT_EQ(call_command(context, "installed_details")->at(0).at("path"), bundle("Verb").string());
}

TEST_F(Library, the_last_catalogue_is_kept_and_shown_with_the_states_of_now) {
    // Having no kept catalogue is a success with null, not an error.
    EXPECT_EQ(call_command(context, "cached_catalog"), CommandOutcome(Json(nullptr)));
    shelf.put("verb", "Verb", "1.0");
    ASSERT_TRUE(call_command(context, "fetch_catalog"));
    install("verb");

    // From here on the service answers with 500, so whatever cached_catalog returns must come from
    // the kept copy.
    hub.on("catalog", 500, R"({"error":"down"})");
    const auto cached = call_command(context, "cached_catalog");
    ASSERT_TRUE(cached) << cached.error();
    const std::string fetched_at = (*cached)["fetched_at"].get<std::string>();
    // Twenty characters fit a UTC time in whole seconds: 10 for the date, a "T", 8 for the time
    // and a "Z". Fractions of a second would make it longer.
    EXPECT_EQ(fetched_at.size(), 20u) << fetched_at;
    EXPECT_EQ(fetched_at.back(), 'Z');
    const Json& plugin = (*cached)["catalog"]["plugins"][0];
    EXPECT_EQ(plugin["slug"], "verb");
    EXPECT_EQ(plugin["state"], "current"); // installed after the catalogue was fetched
    // The account is kept along with the plug-ins, so both can be shown offline.
    EXPECT_EQ((*cached)["catalog"]["account"]["email"], "ada@example.test");
}

} // namespace
} // namespace varn
