/*
 * Runs uninstall_plugin on temporary folders and compares what is left in the VST3 folder and in
 * the registry file. The plugin's product chooses the bundle folder and its slug the registry
 * entry, so the tests can let one exist without the other. A missing bundle or entry counts as
 * success, and the registry is written all the same. Where removal fails, the tests check that
 * both the files and the registry are as they were.
 */
#include "platform/system_text.h"
#include "plugins/plugin_commands.h"
#include "plugins/registry.h"
#include "support/symbolic_links.h"
#include "support/system_errors.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_file;
using test::read_tree;
using test::TempLocations;
using test::Tree;
using test::write_file;
using test::write_tree;

// Removal needs no session: the context has no credential store at all.
CommandContext no_session(const test::TempLocations& home) {
    return {nullptr, {}, home.locations(), {}};
}

// Product Verb stands for the folder Verb.vst3 and slug verb for the registry key. The other
// members are the same for each test.
Plugin plugin(std::string slug, std::string product) {
    return Plugin{std::move(slug), "Name", std::move(product), {}, false};
}

TEST(Removal, deletes_the_bundle_and_only_its_registry_entry) {
    TempLocations home;
    write_tree(home.vst3_dir() / "Verb.vst3", {{"Contents/a/b.dll", "b"}, {"ro.txt", "r"}, {"empty/", ""}});
    // Windows refuses to delete a read-only file until that attribute is cleared, while POSIX goes
    // by the rights of the folder. Removal has to manage both.
    fs::permissions(home.vst3_dir() / "Verb.vst3" / "ro.txt", fs::perms::owner_read);
    write_tree(home.vst3_dir() / "Comp.vst3", {{"c.dll", "c"}});
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}, {"comp", "2.0"}}));

    const auto removed = uninstall_plugin(no_session(home), plugin("verb", "Verb"));
    ASSERT_TRUE(removed) << removed.error();

    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Verb.vst3"));
    EXPECT_EQ(read_tree(home.vst3_dir() / "Comp.vst3"), (Tree{{"c.dll", "c"}}));
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"comp\": \"2.0\"\n}");
}

TEST(Removal, also_deletes_what_an_install_cut_short_left_beside_the_bundle) {
    // With and without the bundle itself: the kept-aside old bundle and the staging folder go too.
    for (const bool bundle_there : {true, false}) {
        // Each round gets its own folders, so the second cannot profit from what the first
        // removed.
        TempLocations home;
        if (bundle_there)
            write_tree(home.vst3_dir() / "Verb.vst3", {{"new.dll", "2"}});
        write_tree(home.vst3_dir() / ".Verb.vst3.old", {{"old.dll", "1"}});
        // The staging folder holds the half-unpacked bundle one level down, so removal must delete
        // a filled tree here.
        write_tree(home.vst3_dir() / ".Verb.vst3.tmp", {{"Verb.vst3/half.dll", "2"}});
        write_tree(home.vst3_dir() / "Comp.vst3", {{"c.dll", "c"}});
        ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}}));

        const auto removed = uninstall_plugin(no_session(home), plugin("verb", "Verb"));
        ASSERT_TRUE(removed) << removed.error();
        // A set makes the check independent of the order in which the folder is listed, and any
        // leftover name makes it fail.
        std::set<std::string> left;
        for (const auto& item : fs::directory_iterator(home.vst3_dir()))
            left.insert(path_to_text(item.path().filename()));
        EXPECT_EQ(left, std::set<std::string>{"Comp.vst3"}) << bundle_there;
        EXPECT_EQ(read_file(home.installed_path()), "{}");
    }
}

TEST(Removal, of_the_last_plugin_leaves_an_empty_registry_file) {
    TempLocations home;
    write_tree(home.vst3_dir() / "Verb.vst3", {{"x", "x"}});
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}}));
    ASSERT_TRUE(uninstall_plugin(no_session(home), plugin("verb", "Verb")));
    EXPECT_EQ(read_file(home.installed_path()), "{}");
}

TEST(Removal, succeeds_when_the_bundle_was_already_deleted_by_hand) {
    TempLocations home;
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}, {"x", "1"}}));
    // The missing folder is no error: the verb entry still goes, and x stays. Otherwise the entry
    // could not be got rid of this way.
    ASSERT_TRUE(uninstall_plugin(no_session(home), plugin("verb", "Verb")));
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"x", "1"}}));
}

TEST(Removal, deletes_a_bundle_without_an_entry_and_rewrites_the_registry_unchanged) {
    TempLocations home;
    write_tree(home.vst3_dir() / "Verb.vst3", {{"x", "x"}});
    // The registry has no verb entry to erase, yet it is written again, which shows in the sorted
    // keys and the changed spacing.
    write_file(home.installed_path(), "{ \"b\":\"2\", \"a\":\"1\" }");
    ASSERT_TRUE(uninstall_plugin(no_session(home), plugin("verb", "Verb")));
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Verb.vst3"));
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"a\": \"1\",\n  \"b\": \"2\"\n}");
}

TEST(Removal, with_nothing_installed_writes_an_empty_registry) {
    TempLocations home;
    ASSERT_TRUE(uninstall_plugin(no_session(home), plugin("verb", "Verb")));
    EXPECT_EQ(read_file(home.installed_path()), "{}");
    EXPECT_FALSE(fs::exists(home.vst3_dir())); // the VST3 folder is not created
}

TEST(Removal, a_plain_file_at_the_bundle_path_fails_and_changes_nothing) {
    TempLocations home;
    write_file(home.vst3_dir() / "Verb.vst3", "a plain file");
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}}));
    // The bundle step must fail before the registry is changed. If the entry went first, the file
    // would stay on disk with no record of it.
    const auto removed = uninstall_plugin(no_session(home), plugin("verb", "Verb"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), test::not_a_folder_text());
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb.vst3"), "a plain file");
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"verb", "1.0"}}));
}

TEST(Removal, refuses_a_product_that_is_not_one_folder_name_before_changing_anything) {
    TempLocations home;
    write_tree(home.vst3_dir(), {{"x.vst3/a", "a"}});
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"verb", "1.0"}}));
    // Joined with .vst3, the product ../x would name a folder beside the VST3 folder. The
    // backslash and the colon are refused on each platform, although POSIX allows them in names,
    // since on Windows they part folders and mark drives.
    for (const char* product : {"", ".", "..", "../x", "a\\b", "c:"}) {
        const auto removed = uninstall_plugin(no_session(home), plugin("verb", product));
        ASSERT_FALSE(removed) << product;
        EXPECT_EQ(removed.error(),
                  "The product name \"" + std::string(product) + "\" cannot be used as a folder name.");
    }
    // The tree inside the VST3 folder is compared as a whole, so a deletion at any depth would
    // show.
    EXPECT_EQ(read_tree(home.vst3_dir()), (Tree{{"x.vst3/a", "a"}}));
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"verb", "1.0"}}));
}

TEST(Removal, a_link_at_the_bundle_path_is_removed_without_touching_its_target) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    TempLocations home;
    write_tree(home.root() / "elsewhere", {{"keep.dll", "k"}});
    fs::create_directories(home.vst3_dir());
    fs::create_directory_symlink(home.root() / "elsewhere", home.vst3_dir() / "Verb.vst3");
    ASSERT_TRUE(uninstall_plugin(no_session(home), plugin("verb", "Verb")));
    // symlink_status looks at the link itself. A plain exists follows the link, so it would also
    // report false for a link left behind whose target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.vst3_dir() / "Verb.vst3")));
    // Deleting through the link would have emptied this folder.
    EXPECT_EQ(read_tree(home.root() / "elsewhere"), (Tree{{"keep.dll", "k"}}));
}

} // namespace
} // namespace varn
