// A bundle that a host has loaded: on Windows the DLL is held open without delete sharing, and an
// install or removal must then change nothing and say what to do.

#include "plugins/installer.h"
#include "plugins/plugin_commands.h"
#include "plugins/registry.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace varn {
namespace {

using test::read_tree;
using test::TempLocations;
using test::Tree;
using test::write_tree;

Plugin prism(const std::string& version) {
    Latest latest;
    latest.version = version;
    return Plugin{"prism", "Prism EQ", "VARN Prism", latest, false};
}

// Holds `path` open the way a host holds a loaded plug-in: reading, but denying deletion.
class LoadedByHost {
  public:
    explicit LoadedByHost(const std::filesystem::path& path)
        : m_handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~LoadedByHost() { ::CloseHandle(m_handle); }
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_handle;
};

const char* in_use_text = "VARN Prism is in use by another program. Close your DAW and try again.";

TEST(BundleInUse, an_install_over_a_loaded_bundle_changes_nothing) {
    TempLocations home;
    const Tree old_bundle{{"Contents/x86_64-win/VARN Prism.vst3", "old binary"}};
    write_tree(home.vst3_dir() / "VARN Prism.vst3", old_bundle);
    ASSERT_TRUE(save_registry(home.installed_path(), {{"prism", "1.0"}}));
    LoadedByHost host(home.vst3_dir() / "VARN Prism.vst3" / "Contents" / "x86_64-win" / "VARN Prism.vst3");
    ASSERT_TRUE(host.held());

    const auto installed =
        install_download(home.locations(), prism("2.0"),
                         test::bytes_of(test::stored_zip(
                             {{"VARN Prism.vst3/Contents/x86_64-win/VARN Prism.vst3", "new binary"}})));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), in_use_text);
    EXPECT_EQ(read_tree(home.vst3_dir() / "VARN Prism.vst3"), old_bundle);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "1.0"}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.vst3_dir()), {}), 1); // no staging left
}

TEST(BundleInUse, a_removal_of_a_loaded_bundle_changes_nothing_and_works_once_it_is_closed) {
    TempLocations home;
    const Tree bundle{{"Contents/x86_64-win/VARN Prism.vst3", "binary"}, {"Contents/Resources/a.txt", "a"}};
    write_tree(home.vst3_dir() / "VARN Prism.vst3", bundle);
    ASSERT_TRUE(save_registry(home.installed_path(), {{"prism", "1.0"}}));
    const CommandContext context{nullptr, {}, home.locations(), {}};
    {
        LoadedByHost host(home.vst3_dir() / "VARN Prism.vst3" / "Contents" / "x86_64-win" /
                          "VARN Prism.vst3");
        ASSERT_TRUE(host.held());
        const auto removed = uninstall_plugin(context, prism("1.0"));
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), in_use_text);
        EXPECT_EQ(read_tree(home.vst3_dir() / "VARN Prism.vst3"), bundle);
        EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "1.0"}}));
    }
    const auto removed = uninstall_plugin(context, prism("1.0"));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(std::filesystem::exists(home.vst3_dir() / "VARN Prism.vst3"));
}

} // namespace
} // namespace varn
