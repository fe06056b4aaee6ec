// What an install or removal cut short at each of its steps leaves, and how the next one finishes it.

#include "plugins/product_recovery.h"

#include "plugins/bundle_files.h"
#include "plugins/foreign_bundles.h"
#include "plugins/install_record.h"
#include "plugins/pending_change.h"
#include "plugins/previous_version.h"
#include "plugins/product_lock.h"
#include "plugins/registry.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::TempLocations;
using test::Tree;
using test::write_tree;

// The two versions share one path with different contents and each has a file of its own, so a
// bundle mixed from both equals neither. The half bundle is the new one without its shared.dll, as
// an unpacking or copying cut short leaves it.
const Tree old_bundle = {{"Contents/old.dll", "1.0"}, {"Contents/shared.dll", "old"}};
const Tree new_bundle = {{"Contents/new.dll", "2.0"}, {"Contents/shared.dll", "new"}};
const Tree half_bundle = {{"Contents/new.dll", "2.0"}};

// The VST3 folder and the data folder as a crash left them, and what the recovery makes of them.
struct CutShort {
    const char* name;
    // Empty when the crash left folders but no record of the change.
    std::optional<PendingChange> change;
    // An empty optional means there is no such folder, while Tree{} is a folder with nothing in
    // it. The rows below fill these members by position, so a member added in the middle would
    // shift them all.
    std::optional<Tree> bundle, aside, staging;
    InstalledRegistry registry;
    std::optional<Tree> expected_bundle;
    InstalledRegistry expected_registry;
    // The members from here on have defaults, so a row names them only when it needs them; {}
    // skips one to reach a later one.
    std::optional<Tree> expected_previous = std::nullopt; ///< kept as version 1.0
    std::optional<Tree> copy = std::nullopt;              ///< at .Prism.vst3.copy
    std::optional<Tree> expected_foreign = std::nullopt;  ///< kept in the slot the change names
};

// In order: slug, product, the new version, whether a bundle is replaced, and the version
// replaced. The sixth member says that copying had begun, the seventh names the slot for a foreign
// bundle. A removal has no new version.
const PendingChange update{"prism", "Prism", "2.0", true, "1.0"};
const PendingChange first_install{"prism", "Prism", "2.0", false};
const PendingChange removal{"prism", "Prism", std::nullopt, false};
const PendingChange update_copying{"prism", "Prism", "2.0", true, "1.0", true};
const PendingChange first_install_copying{"prism", "Prism", "2.0", false, std::nullopt, true};
// Over a bundle the hub did not install, and over one that the slug "other" installed.
const PendingChange over_foreign{"prism", "Prism", "2.0", true, std::nullopt, false, 1u};
// The last member is the slug that owned the bundle. Its registry entry goes when the change is
// finished, which is why that row below ends without "other".
const PendingChange taking_over{"prism", "Prism", "2.0", true, std::nullopt, false, 1u, "other"};
// "other" stands in all three registries so that a recovery touching an entry not its own shows
// up.
const InstalledRegistry at_1{{"other", "3"}, {"prism", "1.0"}};
const InstalledRegistry at_2{{"other", "3"}, {"prism", "2.0"}};
// Serves both as the registry before a first install and as the one after a removal.
const InstalledRegistry gone{{"other", "3"}};

// The folders decide the outcome. With a recorded update, an old bundle aside and none in place is
// put back and the registry stays at 1.0; beside a bundle in place, the update is finished: the
// registry goes to 2.0 and the old bundle is kept. A removal is carried through from any step.
// Without a record the registry is left alone and the old bundle is not kept. Later tests use
// cases[2] by its index, so new rows must not go before it.
const CutShort cases[] = {
    {"update, while unpacking", update, old_bundle, {}, half_bundle, at_1, old_bundle, at_1},
    {"update, between the renames", update, {}, old_bundle, Tree{}, at_1, old_bundle, at_1},
    {"update, before the registry", update, new_bundle, old_bundle, {}, at_1, new_bundle, at_2, old_bundle},
    {"update, before the old bundle was kept",
     update,
     new_bundle,
     old_bundle,
     {},
     at_2,
     new_bundle,
     at_2,
     old_bundle},
    // An old bundle that could not be kept is deleted under the staging folder's name.
    {"update, while deleting the old bundle", update, new_bundle, {}, half_bundle, at_2, new_bundle, at_2},
    {"update, before its record went", update, new_bundle, {}, {}, at_2, new_bundle, at_2},
    {"first install, while unpacking", first_install, {}, {}, half_bundle, gone, {}, gone},
    {"first install, before the registry", first_install, new_bundle, {}, {}, gone, new_bundle, at_2},
    {"update, while copying",
     update_copying,
     {},
     old_bundle,
     new_bundle,
     at_1,
     old_bundle,
     at_1,
     {},
     half_bundle},
    {"update, copied whole but not renamed in",
     update_copying,
     {},
     old_bundle,
     {},
     at_1,
     old_bundle,
     at_1,
     {},
     new_bundle},
    {"update, after the copy was renamed in",
     update_copying,
     new_bundle,
     old_bundle,
     {},
     at_1,
     new_bundle,
     at_2,
     old_bundle},
    {"first install, while copying",
     first_install_copying,
     {},
     {},
     new_bundle,
     gone,
     {},
     gone,
     {},
     half_bundle},
    {"over a foreign bundle, between the renames", over_foreign, {}, old_bundle, {}, gone, old_bundle, gone},
    {"over a foreign bundle, before the registry",
     over_foreign,
     new_bundle,
     old_bundle,
     {},
     gone,
     new_bundle,
     at_2,
     {},
     {},
     old_bundle},
    {"taking over, before the registry",
     taking_over,
     new_bundle,
     old_bundle,
     {},
     gone,
     new_bundle,
     {{"prism", "2.0"}},
     {},
     {},
     old_bundle},
    {"over a foreign bundle, while copying",
     PendingChange{"prism", "Prism", "2.0", true, std::nullopt, true, 1u},
     {},
     old_bundle,
     {},
     gone,
     old_bundle,
     gone,
     {},
     half_bundle},
    {"removal, before the rename", removal, old_bundle, {}, {}, at_1, {}, gone},
    {"removal, while deleting", removal, {}, half_bundle, {}, at_1, {}, gone},
    {"removal, before its record went", removal, {}, {}, {}, gone, {}, gone},
    {"no record, between the renames", {}, {}, old_bundle, half_bundle, at_1, old_bundle, at_1},
    {"no record, after the renames", {}, new_bundle, old_bundle, {}, at_1, new_bundle, at_1},
};

// Lays out one row's folders, registry and pending record under fresh locations. A failed ASSERT
// in here ends only this function, and the calling test goes on.
void set_up(const TempLocations& home, const CutShort& c) {
    const fs::path vst3 = home.vst3_dir();
    fs::create_directories(vst3);
    if (c.bundle)
        write_tree(vst3 / "Prism.vst3", *c.bundle);
    if (c.aside)
        write_tree(vst3 / ".Prism.vst3.old", *c.aside);
    if (c.staging)
        write_tree(vst3 / ".Prism.vst3.tmp", *c.staging);
    if (c.copy)
        write_tree(vst3 / ".Prism.vst3.copy", *c.copy);
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), c.registry));
    // The slot exists but is empty, since the old bundle still lies aside. Where the change is
    // undone, the empty slot must not count as a kept bundle afterwards.
    if (c.change && c.change->keeps_foreign)
        fs::create_directories(foreign_slot(home.locations(), "Prism.vst3", *c.change->keeps_foreign));
    if (c.change) {
        // The record is filed under the bundle's name, not the slug.
        ASSERT_TRUE(write_pending_change(system_disk(), pending_change_path(home.data_dir(), "Prism.vst3"),
                                         *c.change));
    }
}

// Compares everything a recovery may touch with the row, including what must be gone.
void expect_finished(const TempLocations& home, const CutShort& c) {
    const fs::path vst3 = home.vst3_dir();
    if (c.expected_bundle)
        EXPECT_EQ(read_tree(vst3 / "Prism.vst3"), *c.expected_bundle) << c.name;
    else
        EXPECT_FALSE(something_at(vst3 / "Prism.vst3")) << c.name;
    // The three working folders and the pending record must go whichever way the change ended, or
    // the next install would meet them again.
    EXPECT_FALSE(something_at(vst3 / ".Prism.vst3.old")) << c.name;
    EXPECT_FALSE(something_at(vst3 / ".Prism.vst3.tmp")) << c.name;
    EXPECT_FALSE(something_at(vst3 / ".Prism.vst3.copy")) << c.name;
    EXPECT_EQ(load_registry(home.installed_path()), c.expected_registry) << c.name;
    EXPECT_TRUE(pending_changes(home.data_dir()).empty()) << c.name;
    // A previous version is filed by slug, then version, then bundle. When none is kept, not even
    // the slug's folder may remain.
    const fs::path previous = previous_folder(home.locations(), "prism") / "1.0" / "Prism.vst3";
    if (c.expected_previous)
        EXPECT_EQ(read_tree(previous), *c.expected_previous) << c.name;
    else
        EXPECT_FALSE(something_at(previous_folder(home.locations(), "prism"))) << c.name;
    // Looked up for every row, so a bundle wrongly kept as foreign fails the rows that expect
    // none.
    const auto foreign = newest_foreign(home.locations(), "Prism.vst3");
    if (c.expected_foreign) {
        ASSERT_TRUE(foreign) << c.name;
        EXPECT_EQ(read_tree(foreign->bundle), *c.expected_foreign) << c.name;
    } else {
        EXPECT_FALSE(foreign) << c.name;
    }
}

TEST(ProductRecovery, finishes_or_undoes_a_change_cut_short_at_each_step) {
    // Each row gets locations of its own, so nothing one recovery leaves can help or spoil the
    // next.
    for (const CutShort& c : cases) {
        TempLocations home;
        set_up(home, c);
        const auto recovered = recover_product(system_disk(), home.locations(), *bundle_names_for("Prism"));
        ASSERT_TRUE(recovered) << c.name << ": " << recovered.error();
        expect_finished(home, c);
    }
}

TEST(PendingChangeRecord, says_copying_only_when_copying_and_reads_records_written_without_it) {
    TempLocations home;
    const fs::path path = pending_change_path(home.data_dir(), "Prism.vst3");
    // As the hub wrote records before a copy could be noted in them.
    test::write_file(path, R"({"product":"Prism","replaced_version":"1.0","replaces":true,"slug":"prism",)"
                           R"("version":"2.0"})");
    // A missing "copying" member reads as false and does not make the record unreadable.
    const auto stored = read_pending_change(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, "2.0");
    EXPECT_EQ(stored->replaced_version, "1.0");
    EXPECT_TRUE(stored->replaces);
    EXPECT_FALSE(stored->copying);

    // A record that is not copying leaves the member out altogether, so it looks like the older
    // ones; the second write replaces the first at the same path.
    ASSERT_TRUE(write_pending_change(system_disk(), path, update));
    EXPECT_EQ(test::read_file(path).find("copying"), std::string::npos);
    ASSERT_TRUE(write_pending_change(system_disk(), path, update_copying));
    const auto copying = read_pending_change(path);
    ASSERT_TRUE(copying);
    EXPECT_TRUE(copying->copying);
    EXPECT_EQ(copying->replaced_version, "1.0");
}

TEST(ProductRecovery, the_version_an_update_cut_short_replaced_is_kept_with_its_record) {
    TempLocations home;
    set_up(home, cases[2]); // the new bundle in place, the old one aside, the registry at 1.0
    const fs::path record_path = install_record_path(home.locations(), "prism");
    // This record describes the old bundle, yet still lies where the record of the installed
    // version belongs. Recovery has to move it along with the bundle; left behind, it would
    // describe files that are no longer in place.
    const InstallRecord old_record{"1.0", "Prism.vst3", {{"Contents/old.dll", 3, std::string(64, 'a')}}};
    ASSERT_TRUE(save_install_record(system_disk(), record_path, old_record));
    ASSERT_TRUE(recover_product(system_disk(), home.locations(), *bundle_names_for("Prism")));
    const auto kept = find_previous(home.locations(), "prism", "Prism.vst3");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->version, "1.0");
    // The record is compared whole, file entries included, so it has to arrive unchanged.
    EXPECT_EQ(kept->record, old_record);
    // The new version's digests were lost with the install: it is unrecorded, not "modified".
    EXPECT_FALSE(load_install_record(record_path));
}

TEST(ProductRecovery, a_catalogue_read_finishes_changes_nobody_works_on_and_leaves_the_rest) {
    TempLocations home;
    const CutShort& cut = cases[2]; // an update cut short before the registry
    set_up(home, cut);
    {
        // The lock stands for an install still at work. This same thread holds it, so a recovery
        // that waited for it without end would never return.
        auto busy = ProductLock::acquire(home.data_dir(), "Prism.vst3", "Prism");
        ASSERT_TRUE(busy);
        recover_cut_short_changes(system_disk(), home.locations());
        // Neither the registry nor the pending record has moved, so the change is still there to
        // be finished later.
        EXPECT_EQ(load_registry(home.installed_path()), at_1);
        EXPECT_EQ(pending_changes(home.data_dir()).size(), 1u);
    }
    // With the lock released at the end of the block, the same call now finishes the change
    // completely.
    recover_cut_short_changes(system_disk(), home.locations());
    expect_finished(home, cut);
}

TEST(ProductRecovery, a_record_filed_under_another_products_name_is_removed_untouched) {
    TempLocations home;
    set_up(home, cases[2]);
    const fs::path misfiled = pending_change_path(home.data_dir(), "Other.vst3");
    // The file name now says Other.vst3 while the record inside still names Prism.
    fs::rename(pending_change_path(home.data_dir(), "Prism.vst3"), misfiled);
    recover_cut_short_changes(system_disk(), home.locations());
    EXPECT_FALSE(something_at(misfiled));
    // Nothing was done after it: what it described is left as it was.
    EXPECT_EQ(load_registry(home.installed_path()), at_1);
    // The old bundle still lying aside shows that the Prism change was not finished on the
    // strength of the misfiled record.
    EXPECT_TRUE(something_at(home.vst3_dir() / ".Prism.vst3.old"));
}

TEST(RegistryLock, a_read_waits_for_a_change_being_saved_and_a_save_clears_what_a_killed_one_left) {
    TempLocations home;
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), at_1));
    {
        // Takes the lock file beside the registry, as a save in progress would.
        auto saving =
            FileLock::acquire(home.data_dir() / "installed.json.lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(saving);
        // With no time to wait, the read reports that the registry is busy and does not answer
        // with the contents on disk.
        const auto read = read_registry(home.installed_path(), std::chrono::milliseconds(0));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), registry_busy_text);
    }
    EXPECT_EQ(read_registry(home.installed_path(), std::chrono::milliseconds(0)), at_1);

    // Half-written JSON under a temporary name next to the registry, as a save killed before its
    // rename leaves it. The next change must clear it and still start from the intact registry:
    // erasing "other" leaves prism at 1.0.
    test::write_file(home.data_dir() / ".installed.json.Xa12bc", "{\"half");
    ASSERT_TRUE(change_registry(system_disk(), home.installed_path(),
                                [](InstalledRegistry& r) { r.erase("other"); }));
    EXPECT_FALSE(something_at(home.data_dir() / ".installed.json.Xa12bc"));
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "1.0"}}));

    TempLocations empty;
    // A registry that does not exist reads as empty and not as an error, and the read creates
    // nothing, not even the data folder for a lock file.
    EXPECT_EQ(read_registry(empty.installed_path()), InstalledRegistry{});
    EXPECT_FALSE(fs::exists(empty.data_dir()));
}

} // namespace
} // namespace varn
