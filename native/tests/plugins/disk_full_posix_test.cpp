// An install into a VST3 folder whose file system fills up: the test mounts a small tmpfs of its own
// as the VST3 folder (which needs the right to mount, as root in CI has; elsewhere it skips and
// says why).

#include "plugins/installer.h"
#include "plugins/registry.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace fs = std::filesystem;

namespace varn {
namespace {

// A tmpfs of `size` mounted on `folder` for the object's lifetime.
class SmallFileSystem {
  public:
    SmallFileSystem(const fs::path& folder, const char* size) : m_folder(folder) {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            m_mounted = true;
        } else {
            m_why_not = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why_not() const { return m_why_not; }

  private:
    fs::path m_folder;
    bool m_mounted = false;
    std::string m_why_not;
};

TEST(DiskFull, an_install_that_runs_out_of_space_fails_with_the_system_text_and_changes_nothing) {
    test::TempLocations home;
    const SmallFileSystem small(home.vst3_dir(), "1m");
    if (!small.mounted()) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << small.why_not();
    }
    const test::Tree old_bundle{{"Contents/x86_64-win/Product.vst3", "binary 1.0"}};
    test::write_tree(home.vst3_dir() / "Product.vst3", old_bundle);
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prod", "1.0"}}));

    const std::string archive = test::stored_zip(
        {{"Product.vst3/", ""}, {"Product.vst3/Contents/Resources/samples.bin", std::string(3 << 20, 's')}});
    const auto installed = install_download(
        home.locations(), Plugin{"prod", "Product", "Product", Latest{"2.0", 0, "", "", "", ""}, false},
        test::bytes_of(archive));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "No space left on device (os error 28)");
    EXPECT_EQ(test::read_tree(home.vst3_dir() / "Product.vst3"), old_bundle);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prod", "1.0"}}));
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(home.vst3_dir()))
        left.insert(item.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"Product.vst3"}); // the partial staging folder is gone
}

} // namespace
} // namespace varn
