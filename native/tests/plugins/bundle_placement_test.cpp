/*
 * Checks how place_bundle swaps a new bundle in: the old one is moved aside, the new one is
 * renamed into place, and only when that rename fails is it copied beside the place and the copy
 * renamed. Layout sets up the paths and trees of one swap, and its place() runs the swap on the
 * disk it is given, either the system's or a FaultyDisk that fails chosen calls. The tests then
 * read the trees at those paths to see what success, failure or a sudden stop leaves behind.
 */
#include "plugins/bundle_placement.h"

#include "plugins/bundle_files.h"
#include "support/faulty_disk.h"
#include "support/symbolic_links.h"
#include "support/system_errors.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::TempFolder;
using test::Tree;
using test::write_tree;

// The two bundles share one file with different content, and each has entries that the other
// lacks. A merge in place of a swap would leave old-only.dll in the new bundle and fail the
// comparison.
const Tree old_bundle = {{"Contents/old-only.dll", "old"}, {"Contents/shared.dll", "old shared"}};
const Tree new_bundle = {{"Contents/shared.dll", "new shared"},
                         {"Contents/Resources/", ""},
                         {"Contents/x86_64-win/P.vst3", "new"}};

// A VST3 folder with a staging folder holding the new bundle, and optionally an old bundle.
struct Layout {
    // Must stay the first member: members are initialised in the order of declaration, and the
    // paths below are built from it.
    TempFolder folder;
    fs::path source = folder.path() / ".P.vst3.tmp" / "P.vst3";
    fs::path destination = folder.path() / "P.vst3";
    fs::path aside = folder.path() / ".P.vst3.old";
    fs::path copy = folder.path() / ".P.vst3.copy";
    /// How often the swap said that it began to copy.
    int copy_notices = 0;

    explicit Layout(bool with_old_bundle) {
        write_tree(source, new_bundle);
        if (with_old_bundle)
            write_tree(destination, old_bundle);
    }

    // The callback runs before a copy begins and may refuse it. This one counts the call and
    // agrees; a_copy_that_cannot_be_noted_is_not_begun passes one that refuses.
    std::expected<void, std::string> place(Disk& disk) {
        return place_bundle(disk, {source, destination, aside, copy},
                            [this]() -> std::expected<void, std::string> {
                                ++copy_notices;
                                return {};
                            });
    }
};

// The rename into place fails as it does across volumes, so the bundle is copied.
test::DiskFault rename_in_fails() {
    // The fault strikes once. The later rename of the finished copy to the same place must go
    // through, which copies_when_the_rename_fails depends on.
    return {test::DiskCall::rename, "/P.vst3", 1, std::errc::cross_device_link};
}

// The copy then runs out of space at its second file, half way through the bundle.
test::FaultyDisk rename_and_copy_fail() {
    return test::FaultyDisk(
        {rename_in_fails(), {test::DiskCall::copy_file, "", 2, std::errc::no_space_on_device}});
}

TEST(PlaceBundle, moves_the_bundle_in_and_keeps_the_old_one_aside_for_the_caller) {
    for (const bool with_old : {false, true}) {
        Layout layout(with_old);
        ASSERT_TRUE(layout.place(system_disk()));
        EXPECT_EQ(read_tree(layout.destination), new_bundle);
        EXPECT_FALSE(fs::exists(layout.source));
        // The old bundle is still there after success, because clearing it away is left to the
        // caller. Without an old bundle no aside folder may appear at all.
        if (with_old)
            EXPECT_EQ(read_tree(layout.aside), old_bundle);
        else
            EXPECT_FALSE(something_at(layout.aside));
    }
}

TEST(PlaceBundle, copies_when_the_rename_fails) {
    Layout layout(true);
    test::FaultyDisk disk({rename_in_fails()});
    ASSERT_TRUE(layout.place(disk));
    // Without this check the test could pass through a plain rename that never met the fault.
    EXPECT_TRUE(disk.struck());
    // One notice for the whole bundle, not one for each file.
    EXPECT_EQ(layout.copy_notices, 1);
    EXPECT_EQ(read_tree(layout.destination), new_bundle);
    EXPECT_EQ(read_tree(layout.aside), old_bundle);
    EXPECT_FALSE(something_at(layout.copy)); // renamed into place once whole
}

TEST(PlaceBundle, copies_beside_the_place_and_renames_the_whole_copy_in) {
    // The disk stops at the copy's second file: a kill there leaves half a copy under the copy's
    // name and nothing at the bundle's place.
    Layout layout(true);
    test::FaultyDisk disk(
        {rename_in_fails(), {test::DiskCall::copy_file, "", 2, std::errc::io_error, test::Afterwards::fail}});
    // After the stop nothing can be tidied up either. That is why the half copy remains and the
    // old bundle is still aside, whereas after a single failed copy the old one is moved back.
    ASSERT_FALSE(layout.place(disk));
    EXPECT_FALSE(something_at(layout.destination));
    const Tree half = read_tree(layout.copy);
    // Keys that end in a slash are folders, so this counts files only. The new bundle has two, and
    // the fault hits the second, which leaves one.
    EXPECT_EQ(std::ranges::count_if(half, [](const auto& entry) { return !entry.first.ends_with('/'); }), 1);
    EXPECT_EQ(read_tree(layout.aside), old_bundle);
}

TEST(PlaceBundle, a_copy_that_cannot_be_noted_is_not_begun) {
    Layout layout(true);
    test::FaultyDisk disk({rename_in_fails()});
    // A refusal ends the swap: its text comes back unchanged, the old bundle stands at its place,
    // and neither a copy nor an aside folder remains.
    const auto placed =
        place_bundle(disk, {layout.source, layout.destination, layout.aside, layout.copy},
                     []() -> std::expected<void, std::string> { return std::unexpected("full"); });
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "full");
    EXPECT_EQ(read_tree(layout.destination), old_bundle);
    EXPECT_FALSE(something_at(layout.copy));
    EXPECT_FALSE(something_at(layout.aside));
}

TEST(PlaceBundle, a_failed_move_and_copy_leaves_the_old_bundle_in_place) {
    Layout layout(true);
    test::FaultyDisk disk = rename_and_copy_fail();
    const auto placed = layout.place(disk);
    ASSERT_FALSE(placed);
    // The caller gets the reason the copy failed, not the cross-device error of the rename that
    // came before it.
    EXPECT_EQ(placed.error(), test::FaultyDisk::text_of(std::errc::no_space_on_device));
    EXPECT_EQ(read_tree(layout.destination), old_bundle);
    EXPECT_FALSE(something_at(layout.aside));
    EXPECT_FALSE(something_at(layout.copy));
    // The staged bundle is still whole, since copying only reads from it.
    EXPECT_EQ(read_tree(layout.source), new_bundle);
}

TEST(PlaceBundle, a_failed_move_and_copy_without_an_old_bundle_leaves_no_partial_copy) {
    Layout layout(false);
    test::FaultyDisk disk = rename_and_copy_fail();
    ASSERT_FALSE(layout.place(disk));
    // With no old bundle to put back, the place must end up empty and not hold the one file that
    // was copied.
    EXPECT_FALSE(something_at(layout.destination));
}

TEST(PlaceBundle, a_plain_file_at_the_destination_fails_and_nothing_is_moved) {
    Layout layout(false);
    // Only a folder, or a link as in the last test, may be replaced. A plain file must be refused
    // before the first move, so the staged bundle stays where it was and nothing is set aside.
    test::write_file(layout.destination, "not a folder");
    const auto placed = layout.place(system_disk());
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), test::not_a_folder_text());
    EXPECT_EQ(test::read_file(layout.destination), "not a folder");
    EXPECT_EQ(read_tree(layout.source), new_bundle);
    EXPECT_FALSE(something_at(layout.aside));
}

TEST(PlaceBundle, a_leftover_aside_folder_is_replaced) {
    Layout layout(true);
    // Stands for what an earlier swap left behind. The old bundle must replace it and not be
    // merged into it, so stale.dll has to be gone afterwards.
    write_tree(layout.aside, {{"stale.dll", "stale"}});
    ASSERT_TRUE(layout.place(system_disk()));
    EXPECT_EQ(read_tree(layout.destination), new_bundle);
    EXPECT_EQ(read_tree(layout.aside), old_bundle);
}

TEST(PlaceBundle, a_link_at_the_destination_is_replaced_and_its_target_kept) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    Layout layout(false);
    write_tree(layout.folder.path() / "elsewhere", old_bundle);
    // Layout was made without an old bundle so that this path is free for the link.
    fs::create_directory_symlink(layout.folder.path() / "elsewhere", layout.destination);
    ASSERT_TRUE(layout.place(system_disk()));
    EXPECT_FALSE(fs::is_symlink(layout.destination));
    EXPECT_EQ(read_tree(layout.destination), new_bundle);
    // An unchanged target shows that the new files were not written through the link.
    EXPECT_EQ(read_tree(layout.folder.path() / "elsewhere"), old_bundle);
}

} // namespace
} // namespace varn
