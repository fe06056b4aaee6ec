// Installs, removals and roll-backs on a disk that fails where it is told to: what a failed call
// leaves, and that a process killed as any one of their calls begins leaves what the next
// recovery puts right.

#include "plugins/installer.h"

#include "platform/system_text.h"
#include "plugins/bundle_files.h"
#include "plugins/install_record.h"
#include "plugins/pending_change.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"
#include "support/faulty_disk.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::Afterwards;
using test::DiskCall;
using test::DiskFault;
using test::FaultyDisk;
using test::read_tree;
using test::TempLocations;
using test::Tree;

// Both files of this tree also exist in new_tree with other bytes, and new_tree has one file more,
// so a bundle mixed from the two equals neither.
const Tree old_tree = {{"Contents/x86_64-win/Product.vst3", "binary 1.0"},
                       {"Contents/Resources/a.json", "a1"}};
const Tree new_tree = {{"Contents/x86_64-win/Product.vst3", "binary 2.0"},
                       {"Contents/Resources/a.json", "a2"},
                       {"Contents/Resources/b.json", "b2"}};

// Puts the entries under the bundle's folder name, as an archive holds them; the trees themselves
// are relative to the bundle, which is how read_tree results are compared with them.
std::string archive_of(const Tree& tree) {
    test::ArchiveEntries entries;
    for (const auto& [path, bytes] : tree)
        entries.emplace_back("Product.vst3/" + path, bytes);
    return test::stored_zip(entries);
}

Plugin product(const std::string& version) {
    return Plugin{"prod", "Name", "Product", Latest{version, 0, "", "", "", ""}, false};
}

// Gives the version on success, or the error text. "1.0" unpacks old_tree and any other version
// new_tree. Without a disk argument the real one is used, so the preparing installs in these tests
// meet no fault.
std::expected<std::string, std::string> install(const TempLocations& home, const std::string& version,
                                                Disk& disk = system_disk()) {
    return install_download(home.locations(), product(version),
                            test::bytes_of(archive_of(version == "1.0" ? old_tree : new_tree)), disk);
}

// Fills in just the locations and the disk; the commands run here, removal and roll-back, get an
// empty value for the rest.
CommandContext context_on(const TempLocations& home, Disk& disk) {
    return CommandContext{nullptr, {}, home.locations(), {}, {}, disk};
}

fs::path bundle_of(const TempLocations& home) {
    return home.vst3_dir() / "Product.vst3";
}

fs::path previous_of(const TempLocations& home, const std::string& version) {
    return previous_folder(home.locations(), "prod") / version / "Product.vst3";
}

// Names starting with a dot are listed too, so a leftover ".Product.vst3.tmp" or
// ".Product.vst3.old" shows up. A folder that cannot be read gives the entries found so far,
// perhaps none, instead of throwing.
std::set<std::string> vst3_entries(const TempLocations& home) {
    std::set<std::string> found;
    std::error_code ignored;
    for (fs::directory_iterator entry(home.vst3_dir(), ignored), end; !ignored && entry != end;
         entry.increment(ignored))
        found.insert(path_to_text(entry->path().filename()));
    return found;
}

// Runs on the real disk, as a later start would once the fault is over. A failed ASSERT leaves
// just this helper; the calling test goes on to its own checks.
void recover(const TempLocations& home) {
    const auto recovered = recover_product(system_disk(), home.locations(), *bundle_names_for("Product"));
    ASSERT_TRUE(recovered) << recovered.error();
}

TEST(DiskFaults, a_failed_call_before_the_new_bundle_is_in_leaves_the_old_bundle_and_its_entry) {
    struct Case {
        const char* name;
        std::vector<DiskFault> faults;
        std::errc error;
    };
    // Each fault names a kind of call, a path text, which matching call to hit and the error it
    // gives. In the last case two faults work together: the rename into place fails, the installer
    // falls back to copying, and the second copied file of three fails. The error reported is then
    // the copy's, not the rename's.
    const Case cases[] = {
        {"staging cannot be made",
         {{DiskCall::create_directories, "/.Product.vst3.tmp", 1, std::errc::no_space_on_device}},
         std::errc::no_space_on_device},
        {"the change record cannot be written",
         {{DiskCall::write_file, "/changes/Product.vst3.json", 1, std::errc::no_space_on_device}},
         std::errc::no_space_on_device},
        {"the old bundle cannot move aside",
         {{DiskCall::rename, "/.Product.vst3.old", 1, std::errc::permission_denied}},
         std::errc::permission_denied},
        {"the rename into place and the copy fail",
         {{DiskCall::rename, "/Product.vst3", 1, std::errc::cross_device_link},
          {DiskCall::copy_file, "", 2, std::errc::no_space_on_device}},
         std::errc::no_space_on_device},
    };
    for (const Case& c : cases) {
        // A new library for each case, so one case's leftovers cannot hide or cause a failure in
        // the next.
        TempLocations home;
        ASSERT_TRUE(install(home, "1.0"));
        FaultyDisk disk(c.faults);
        const auto installed = install(home, "2.0", disk);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), FaultyDisk::text_of(c.error)) << c.name;
        EXPECT_EQ(read_tree(bundle_of(home)), old_tree) << c.name;
        EXPECT_EQ(vst3_entries(home), std::set<std::string>{"Product.vst3"}) << c.name;
        EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}})) << c.name;
        EXPECT_TRUE(pending_changes(home.data_dir()).empty()) << c.name;
        // Version 1.0 is still the installed one, so it must not also appear as a kept previous
        // version.
        EXPECT_FALSE(something_at(previous_folder(home.locations(), "prod"))) << c.name;
    }
}

TEST(DiskFaults, copies_the_bundle_when_the_rename_into_place_fails) {
    TempLocations home;
    ASSERT_TRUE(install(home, "1.0"));
    FaultyDisk disk({{DiskCall::rename, "/Product.vst3", 1, std::errc::cross_device_link}});
    ASSERT_TRUE(install(home, "2.0", disk));
    // Shows that the fault was really met; without this the test would pass just as well on a
    // plain rename and prove nothing about the copy.
    EXPECT_TRUE(disk.struck());
    EXPECT_EQ(read_tree(bundle_of(home)), new_tree);
    EXPECT_EQ(vst3_entries(home), std::set<std::string>{"Product.vst3"});
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "2.0"}}));
    EXPECT_EQ(read_tree(previous_of(home, "1.0")), old_tree);
}

TEST(DiskFaults, a_full_disk_while_saving_the_registry_leaves_the_update_to_the_next_recovery) {
    TempLocations home;
    ASSERT_TRUE(install(home, "1.0"));
    FaultyDisk disk({{DiskCall::write_file, "/installed.json", 1, std::errc::no_space_on_device}});
    const auto installed = install(home, "2.0", disk);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), FaultyDisk::text_of(std::errc::no_space_on_device));
    EXPECT_EQ(read_tree(bundle_of(home)), new_tree);
    // The bundle is already 2.0 although the install reported an error. The pending change left
    // behind is what lets the recovery below finish the update instead of leaving the bundle and
    // the registry at odds.
    EXPECT_EQ(pending_changes(home.data_dir()).size(), 1u);

    recover(home);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "2.0"}}));
    EXPECT_EQ(read_tree(previous_of(home, "1.0")), old_tree);
    EXPECT_EQ(vst3_entries(home), std::set<std::string>{"Product.vst3"});
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
}

TEST(DiskFaults, a_full_disk_while_saving_the_install_record_loses_only_the_record) {
    TempLocations home;
    FaultyDisk disk({{DiskCall::write_file, "/Installs/prod.json", 1, std::errc::no_space_on_device}});
    // The install still reports its version as a success: a missing install record is not a reason
    // to fail once the bundle and the registry are right.
    EXPECT_EQ(install(home, "2.0", disk), "2.0");
    EXPECT_TRUE(disk.struck());
    EXPECT_EQ(read_tree(bundle_of(home)), new_tree);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "2.0"}}));
    EXPECT_FALSE(load_install_record(install_record_path(home.locations(), "prod")));
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
}

TEST(DiskFaults, a_refused_delete_leaves_the_removal_to_the_next_recovery) {
    TempLocations home;
    ASSERT_TRUE(install(home, "1.0"));
    // Removal first renames the bundle to the .old name and then deletes it there, so refusing
    // this one delete stops the command after the plug-in has left its place.
    FaultyDisk disk({{DiskCall::remove_all, "/.Product.vst3.old", 1, std::errc::permission_denied}});
    const auto removed = uninstall_plugin(context_on(home, disk), product("1.0"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), FaultyDisk::text_of(std::errc::permission_denied));
    // The bundle left its place in one rename, and the registry already says so.
    EXPECT_FALSE(something_at(bundle_of(home)));
    EXPECT_EQ(load_registry(home.installed_path()), InstalledRegistry{});

    recover(home);
    EXPECT_EQ(vst3_entries(home), std::set<std::string>{});
    EXPECT_FALSE(something_at(install_record_path(home.locations(), "prod")));
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
}

// The change a crash test cuts short, from a library where 1.0 is installed (and, for the roll-back,
// then updated to 2.0).
enum class Change { update, removal, rollback };

const char* name_of(Change change) {
    return change == Change::update ? "update" : change == Change::removal ? "removal" : "rollback";
}

// A roll-back needs a kept version to return to, so 2.0 is installed over 1.0, which puts 1.0 into
// the previous folder.
void set_up(const TempLocations& home, Change change) {
    ASSERT_TRUE(install(home, "1.0"));
    if (change == Change::rollback) {
        ASSERT_TRUE(install(home, "2.0"));
    }
}

// The results are dropped on purpose: under a fault either outcome is acceptable, and what counts
// is the state on disk that expect_settled examines afterwards. The version passed to each command
// is the one set_up left installed.
void run(const TempLocations& home, Change change, Disk& disk) {
    const CommandContext context = context_on(home, disk);
    switch (change) {
    case Change::update:
        (void)install(home, "2.0", disk);
        break;
    case Change::removal:
        (void)uninstall_plugin(context, product("1.0"));
        break;
    case Change::rollback:
        (void)rollback_plugin(context, product("2.0"));
        break;
    }
}

// After the recovery: one whole version in place and named by the registry, the other one kept (or
// nothing and no entry, for a removal), and nothing else left of the change.
void expect_settled(const TempLocations& home, Change change, const std::string& point) {
    const InstalledRegistry registry = load_registry(home.installed_path());
    // A missing bundle is a valid end for a removal alone; an update or a roll-back must leave one
    // of the two versions in place.
    if (!something_at(bundle_of(home))) {
        EXPECT_TRUE(change == Change::removal) << point << ": the bundle is gone";
        EXPECT_EQ(registry, InstalledRegistry{}) << point;
        EXPECT_FALSE(something_at(previous_folder(home.locations(), "prod"))) << point;
    } else {
        const Tree found = read_tree(bundle_of(home));
        ASSERT_TRUE(found == old_tree || found == new_tree)
            << point << ": the bundle is neither whole version";
        // The version is read off the files themselves, and the registry is then held to it, so a
        // registry that names the wrong one of two valid versions is caught.
        const std::string version = found == old_tree ? "1.0" : "2.0";
        EXPECT_EQ(registry, (InstalledRegistry{{"prod", version}})) << point;
        // An undone update is back at 1.0 with nothing kept, while a finished one has 2.0 in place
        // and 1.0 kept. A roll-back keeps the other version either way: 1.0 when undone, 2.0 when
        // finished. An undone removal had no previous version to begin with.
        const bool keeps_one = change != Change::removal && (change == Change::rollback || version == "2.0");
        if (keeps_one) {
            const std::string other = version == "1.0" ? "2.0" : "1.0";
            EXPECT_EQ(read_tree(previous_of(home, other)), other == "1.0" ? old_tree : new_tree) << point;
        } else {
            EXPECT_FALSE(something_at(previous_folder(home.locations(), "prod"))) << point;
        }
    }
    const std::set<std::string> left = vst3_entries(home);
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"Product.vst3"}) << point;
    EXPECT_TRUE(pending_changes(home.data_dir()).empty()) << point;
}

// Kills the change as each of its calls begins in turn, with `faults` in force as well, and has the
// next recovery put right what the kill left.
void kill_at_every_call(Change change, const std::vector<DiskFault>& faults, const std::string& label) {
    std::size_t calls = 0;
    {
        TempLocations home;
        set_up(home, change);
        FaultyDisk counting(faults);
        run(home, change, counting);
        // No recovery comes before this check: a change that is not killed has to tidy up after
        // itself, even with `faults` in force.
        expect_settled(home, change, label + ", not killed");
        calls = counting.calls();
    }
    // Guards against an empty proof: if the change stopped early or bypassed the given disk, there
    // would be few or no calls and the loop below would test next to nothing.
    ASSERT_GT(calls, 5u) << label;
    for (std::size_t k = 1; k <= calls; ++k) {
        const std::string point = label + ", killed at call " + std::to_string(k);
        TempLocations home;
        set_up(home, change);
        std::vector<DiskFault> with_kill = faults;
        // No kind and an empty path match any call, so the k-th call of the whole change is hit,
        // whatever it is. Afterwards::fail makes the calls after it fail too, since a killed
        // process gets no chance to clean up; without it the command's own error handling would
        // undo the change and the recovery would have nothing to show.
        with_kill.push_back({std::nullopt, "", static_cast<int>(k), std::errc::io_error, Afterwards::fail});
        FaultyDisk disk(with_kill);
        run(home, change, disk);
        // The recovery goes by what is on the real disk alone, as a new process would; nothing
        // from the killed run is handed to it.
        recover(home);
        expect_settled(home, change, point);
    }
}

TEST(DiskFaults, a_change_killed_at_any_of_its_calls_is_finished_or_undone_by_the_next_recovery) {
    for (const Change change : {Change::update, Change::removal, Change::rollback})
        kill_at_every_call(change, {}, name_of(change));
}

// The rename into place fails, as it does across volumes or on Windows while another program holds
// a file of the new bundle, so the swap copies the bundle; the kill then comes at each call of the
// copy as well. A half copy must never be taken for the new version.
TEST(DiskFaults, a_copy_into_place_killed_part_way_is_undone_by_the_next_recovery) {
    const DiskFault rename_in_fails{DiskCall::rename, "/Product.vst3", 1, std::errc::cross_device_link};
    // Removal is left out because it puts no bundle into place, so the failing rename would not
    // concern it.
    for (const Change change : {Change::update, Change::rollback})
        kill_at_every_call(change, {rename_in_fails}, std::string(name_of(change)) + " by a copy");
}

} // namespace
} // namespace varn
