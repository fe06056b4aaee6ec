// An install into a VST3 folder whose file system fills up: the test mounts a small tmpfs of its own
// as the VST3 folder (which needs the right to mount, as root in CI has; elsewhere it skips and
// says why).

#include "platform/system_text.h"
#include "plugins/installer.h"
#include "plugins/registry.h"
#include "support/faulty_disk.h"
#include "support/small_file_system.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace varn {
namespace {

TEST(DiskFull, an_install_that_runs_out_of_space_fails_with_the_system_text_and_changes_nothing) {
    struct Case {
        const char* name;
        /// The free space the volume reports to the installer's check; none for the true one.
        std::optional<std::uint64_t> reported;
        const char* error; ///< with "FOLDER" for the VST3 folder
    };
    // A volume that fills up while the extraction runs (another program writes to it too) passes
    // the check and runs out on a write.
    for (const Case& c :
         {Case{"checked", std::nullopt,
               "Not enough free space for Product: it needs 3.0 MB on FOLDER, and 1.0 MB is free."},
          Case{"filled meanwhile", std::uint64_t{1} << 40, "No space left on device (os error 28)"}}) {
        test::TempLocations home;
        const test::SmallFileSystem small(home.vst3_dir(), "1m");
        if (!small.mounted()) {
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << small.why_not();
        }
        const test::Tree old_bundle{{"Contents/x86_64-win/Product.vst3", "binary 1.0"}};
        test::write_tree(home.vst3_dir() / "Product.vst3", old_bundle);
        ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prod", "1.0"}}));
        test::FaultyDisk disk;
        if (c.reported)
            disk.report_free_space(home.vst3_dir(), *c.reported);

        const std::string archive =
            test::stored_zip({{"Product.vst3/", ""},
                              {"Product.vst3/Contents/Resources/samples.bin", std::string(3 << 20, 's')}});
        const auto installed = install_download(
            home.locations(), Plugin{"prod", "Product", "Product", Latest{"2.0", 0, "", "", "", ""}, false},
            test::bytes_of(archive), disk);
        ASSERT_FALSE(installed) << c.name;
        std::string error = c.error;
        if (const auto folder = error.find("FOLDER"); folder != std::string::npos)
            error.replace(folder, 6, path_to_text(home.vst3_dir()));
        EXPECT_EQ(installed.error(), error) << c.name;
        EXPECT_EQ(test::read_tree(home.vst3_dir() / "Product.vst3"), old_bundle) << c.name;
        EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}})) << c.name;
        std::set<std::string> left;
        for (const auto& item : fs::directory_iterator(home.vst3_dir()))
            left.insert(item.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{"Product.vst3"})
            << c.name; // the partial staging folder is gone
    }
}

} // namespace
} // namespace varn
