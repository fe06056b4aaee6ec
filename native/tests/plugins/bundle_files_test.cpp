/*
 * Checks the bundle search, the tree copy and the tree removal against real folders under a
 * TempFolder. Trees are written from a map of relative path to content, in which a path ending in
 * a slash stands for an empty folder, and are read back whole for comparison. Where the result
 * depends on the order of siblings, the test asks the file system for that order through
 * listed_first. Tests that need symbolic links skip themselves where none can be made.
 */
#include "plugins/bundle_files.h"

#include "support/symbolic_links.h"
#include "support/system_errors.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::TempFolder;
using test::Tree;
using test::write_tree;

// The name of whichever of `a` and `b` the folder's listing returns first.
std::string listed_first(const fs::path& folder, const std::string& a, const std::string& b) {
    // The standard leaves the order of a directory listing unspecified, so the tests read it
    // instead of assuming the alphabet. This relies on two listings of an unchanged folder
    // agreeing.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == a || name == b)
            return name;
    }
    return {};
}

TEST(FindBundle, finds_the_first_vst3_folder_depth_first) {
    struct Case {
        const char* name;
        Tree tree;
        const char* found; // relative path, or "" for nothing
    };
    // The extension must be exactly ".vst3", split off as path::extension does it. A folder named
    // ".vst3" is a dot file without an extension, so it is searched and Found.vst3 inside it wins.
    // "..vst3" has the stem "." and the extension ".vst3", so it is a bundle itself.
    const Case cases[] = {
        {"top level", {{"Product.vst3/Contents/x.dll", "x"}}, "Product.vst3"},
        {"wrapper folder", {{"Product-1.2/Product.vst3/Contents/x.dll", "x"}}, "Product-1.2/Product.vst3"},
        {"another name", {{"Other.vst3/Contents/x.dll", "x"}}, "Other.vst3"},
        {"deep", {{"a/b/c/Deep.vst3/", ""}}, "a/b/c/Deep.vst3"},
        {"bundle not looked into", {{"Outer.vst3/Inner.vst3/", ""}}, "Outer.vst3"},
        {"none", {{"Product/Contents/x.dll", "x"}, {"readme.txt", "r"}}, ""},
        {"empty", {}, ""},
        {"a file is no bundle", {{"Product.vst3", "a plain file"}}, ""},
        {"upper-case extension", {{"w/Product.VST3/", ""}}, ""},
        {"mixed-case extension", {{"w/Product.Vst3/", ""}}, ""},
        {"only dot is the first", {{".vst3/Found.vst3/", ""}}, ".vst3/Found.vst3"},
        {"double dot", {{"..vst3/", ""}}, "..vst3"},
        {"dot inside the stem", {{"My.Plug.vst3/", ""}}, "My.Plug.vst3"},
        {"other extension", {{"Product.vst3.bak/", ""}, {"Product.vst3x/", ""}}, ""},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        write_tree(folder.path(), c.tree);
        const auto found = find_bundle(folder.path());
        // An empty `found` in the table means that the search must return nothing; joined to the
        // root it would otherwise name the root folder itself.
        if (*c.found == '\0') {
            EXPECT_FALSE(found) << c.name << ": " << found.value_or("").string();
        } else {
            // Stops the whole test on failure, because the next line dereferences the result.
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(*found, folder.path() / c.found) << c.name;
        }
    }
}

TEST(FindBundle, searches_an_earlier_listed_folder_before_later_siblings) {
    TempFolder folder;
    write_tree(folder.path(), {{"wrap/Nested.vst3/", ""}, {"Direct.vst3/", ""}});
    const auto found = find_bundle(folder.path());
    ASSERT_TRUE(found);
    const std::string first = listed_first(folder.path(), "wrap", "Direct.vst3");
    // Depth first means that a folder is searched to its end before the next sibling is looked at.
    // If "wrap" is listed first, the bundle nested in it wins over Direct.vst3 one level higher.
    EXPECT_EQ(*found,
              first == "wrap" ? folder.path() / "wrap" / "Nested.vst3" : folder.path() / "Direct.vst3");
}

TEST(FindBundle, of_two_bundles_returns_the_one_listed_first) {
    TempFolder folder;
    write_tree(folder.path(), {{"One.vst3/", ""}, {"Two.vst3/", ""}});
    const auto found = find_bundle(folder.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename().string(), listed_first(folder.path(), "One.vst3", "Two.vst3"));
}

TEST(CopyTree, copies_every_file_and_folder_and_replaces_existing_files) {
    TempFolder folder;
    const Tree source = {
        {"Contents/x86_64-win/P.vst3", "binary"}, {"Contents/Resources/", ""}, {"desktop.ini", "i"}};
    write_tree(folder.path() / "from", source);
    // The destination already holds one file that the source also has and one that it lacks, which
    // tells a merge from a replacement of the whole folder.
    write_tree(folder.path() / "to", {{"desktop.ini", "old"}, {"extra.txt", "kept"}});

    const auto copied = copy_tree(system_disk(), folder.path() / "from", folder.path() / "to");
    ASSERT_TRUE(copied) << copied.error();

    // After the copy desktop.ini holds "i" instead of "old", and extra.txt is still there.
    // Contents/Resources/ is in the expected tree as well, so empty folders must be copied too.
    Tree expected = source;
    expected["extra.txt"] = "kept";
    EXPECT_EQ(read_tree(folder.path() / "to"), expected);
    EXPECT_EQ(read_tree(folder.path() / "from"), source);
}

TEST(CopyTree, creates_missing_parents_and_fails_with_the_io_error) {
    TempFolder folder;
    write_tree(folder.path() / "from", {{"a.txt", "a"}});
    // Neither "x" nor "y" exists yet, so the copy has to make both before "to".
    ASSERT_TRUE(copy_tree(system_disk(), folder.path() / "from", folder.path() / "x" / "y" / "to"));
    EXPECT_EQ(read_tree(folder.path() / "x" / "y" / "to"), (Tree{{"a.txt", "a"}}));

    const auto missing = copy_tree(system_disk(), folder.path() / "missing", folder.path() / "to2");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), test::nothing_there_text());
}

TEST(RemoveTree, refuses_a_plain_file_and_a_missing_path) {
    TempFolder folder;
    write_tree(folder.path(), {{"Product.vst3", "a file"}});
    // The name looks like a bundle, but it belongs to a file. The refusal must come from what is
    // on disk, and the content is read afterwards to show that nothing was touched.
    const auto file = remove_tree(system_disk(), folder.path() / "Product.vst3");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), test::not_a_folder_text());
    EXPECT_EQ(test::read_file(folder.path() / "Product.vst3"), "a file");

    const auto missing = remove_tree(system_disk(), folder.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), test::nothing_there_text());
}

TEST(FindBundle, follows_links_to_folders_and_ends_on_link_cycles) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    TempFolder folder;
    write_tree(folder.path(), {{"real/Linked.vst3/", ""}});
    fs::create_directory(folder.path() / "search");
    fs::create_directory_symlink(folder.path() / "real", folder.path() / "search" / "link");
    // The result keeps the path through the link and is not resolved to real/Linked.vst3.
    EXPECT_EQ(find_bundle(folder.path() / "search"), folder.path() / "search" / "link" / "Linked.vst3");

    TempFolder cyclic;
    fs::create_directory(cyclic.path() / "a");
    // "up" leads back to the root and "self" to its own folder, so paths such as a/up/a/up could
    // grow without end. The search must notice this and return nothing.
    fs::create_directory_symlink(cyclic.path(), cyclic.path() / "a" / "up");
    fs::create_directory_symlink(cyclic.path() / "a", cyclic.path() / "a" / "self");
    EXPECT_FALSE(find_bundle(cyclic.path()));

    // A root that does not exist gives an empty result, not an exception.
    EXPECT_FALSE(find_bundle(folder.path() / "missing"));
}

TEST(FindBundle, a_bundle_reached_through_a_link_is_told_apart) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    test::TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "real" / "P.vst3");
    fs::create_directory_symlink(root / "real", root / "via");
    fs::create_directory_symlink(root / "real" / "P.vst3", root / "Q.vst3");
    // Three places for a link: none below the root, one in the middle of the path, and the bundle
    // itself as the last component. The last two both count as reached through a link.
    EXPECT_FALSE(reached_through_link(root, root / "real" / "P.vst3"));
    EXPECT_TRUE(reached_through_link(root, root / "via" / "P.vst3"));
    EXPECT_TRUE(reached_through_link(root, root / "Q.vst3"));
}

TEST(RemoveTree, removes_a_folder_with_everything_inside_and_only_links_themselves) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    TempFolder folder;
    write_tree(folder.path() / "bundle", {{"a/b/c.txt", "c"}, {"ro.txt", "r"}, {"empty/", ""}});
    // On Windows a plain delete refuses a file with the read-only attribute, so the removal has to
    // deal with it. On POSIX systems the permissions of the containing folder decide.
    fs::permissions(folder.path() / "bundle" / "ro.txt", fs::perms::owner_read);
    write_tree(folder.path() / "target", {{"keep.txt", "k"}});
    // One link lies inside the removed folder and one is itself the path to remove. Following
    // either would empty "target", which the last check would show.
    fs::create_directory_symlink(folder.path() / "target", folder.path() / "bundle" / "link");
    fs::create_directory_symlink(folder.path() / "target", folder.path() / "top-link");

    ASSERT_TRUE(remove_tree(system_disk(), folder.path() / "bundle"));
    ASSERT_TRUE(remove_tree(system_disk(), folder.path() / "top-link"));

    EXPECT_FALSE(fs::exists(folder.path() / "bundle"));
    // symlink_status looks at the link itself. A plain exists would follow it, and would also
    // report false for a link left behind whose target was gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "top-link")));
    EXPECT_EQ(read_tree(folder.path() / "target"), (Tree{{"keep.txt", "k"}}));
}

} // namespace
} // namespace varn
