// A bundle that a host has loaded: on Windows the DLL is held open without delete sharing, and an
// install or removal must then change nothing and say what to do.

#include "plugins/installer.h"
#include "plugins/plugin_commands.h"
#include "plugins/registry.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

namespace varn {
namespace {

using test::read_tree;
using test::TempLocations;
using test::Tree;
using test::write_tree;

// Only the version varies between the tests; the slug "prism" matches the key used in the
// registry.
Plugin prism(const std::string& version) {
    Latest latest;
    latest.version = version;
    return Plugin{"prism", "Prism EQ", "VARN Prism", latest, false};
}

// Another process that holds `path` open the way a host holds a loaded plug-in: reading, but
// denying deletion (hold_file.exe, built next to this suite). It lets go when this goes away.
class LoadedByHost {
  public:
    explicit LoadedByHost(const std::filesystem::path& path) {
        // TRUE makes all four pipe ends inheritable, which the child needs for its two. The
        // parent's two are made private again below: a child that inherited the write end of its
        // own input would never see end of file when m_input is closed here.
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE child_input = nullptr;
        HANDLE child_output = nullptr;
        if (!::CreatePipe(&child_input, &m_input, &inherited, 0) ||
            !::CreatePipe(&m_output, &child_output, &inherited, 0)) {
            return;
        }
        ::SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_input;
        startup.hStdOutput = child_output;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        // Both paths are quoted because they may hold spaces, as "VARN Prism.vst3" does.
        // CreateProcessW may write into its command line, so it gets the string's own buffer and
        // not a constant.
        std::wstring command = L"\"" + helper_path().wstring() + L"\" \"" + path.wstring() + L"\"";
        // The parent's copies of the child's ends are closed right after this call, whether or not
        // it worked. With child_output still open here, the ReadFile below would wait for ever if
        // the helper ended without writing.
        m_started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &m_process) != 0;
        ::CloseHandle(child_input);
        ::CloseHandle(child_output);
        if (!m_started) {
            return;
        }
        // "held" and a line end, which the C runtime writes as CR LF.
        char said[4] = {};
        DWORD got = 0;
        // Waits for the helper's word, so that a test does not race its start. Only four bytes are
        // asked for, which leaves the line end in the pipe and lets the comparison be exact.
        m_held =
            ::ReadFile(m_output, said, sizeof said, &got, nullptr) && std::string_view(said, got) == "held";
    }
    // After the signal it waits up to ten seconds for the helper to exit, because the file is
    // surely released only then. The removal test tries again straight after this scope ends and
    // would otherwise race the helper.
    ~LoadedByHost() {
        ::CloseHandle(m_input); // the helper's signal to close the file and leave
        if (m_started) {
            ::WaitForSingleObject(m_process.hProcess, 10000);
            ::CloseHandle(m_process.hProcess);
            ::CloseHandle(m_process.hThread);
        }
        ::CloseHandle(m_output);
    }
    // A copy would close the same handles a second time.
    LoadedByHost(const LoadedByHost&) = delete;
    LoadedByHost& operator=(const LoadedByHost&) = delete;

    // False if a pipe, the start of the process or its greeting failed. Tests assert it before
    // anything else, since without a held file they would not be testing a loaded bundle.
    bool held() const { return m_held; }

  private:
    static std::filesystem::path helper_path() {
        std::wstring self(MAX_PATH, L'\0');
        // The call returns the length without the closing null when the path fits, so resizing
        // cuts the unused rest off the buffer.
        self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
        return std::filesystem::path(self).parent_path() / "hold_file.exe";
    }

    HANDLE m_input = nullptr;
    HANDLE m_output = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    bool m_held = false;
};

// Install and removal must give the same text. It names "VARN Prism", the third field set by
// prism(), and not "Prism EQ".
const char* in_use_text = "VARN Prism is in use by another program. Close your DAW and try again.";

TEST(BundleInUse, an_install_over_a_loaded_bundle_changes_nothing) {
    TempLocations home;
    const Tree old_bundle{{"Contents/x86_64-win/VARN Prism.vst3", "old binary"}};
    write_tree(home.vst3_dir() / "VARN Prism.vst3", old_bundle);
    // The registry says 1.0 while the install offers 2.0, so an entry written too early would show
    // in the check below.
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prism", "1.0"}}));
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
    // The helper holds only the DLL; a.txt stays free to delete. A removal that went file by file
    // could lose a.txt before it met the held DLL, and the comparison of the whole tree would show
    // that.
    const Tree bundle{{"Contents/x86_64-win/VARN Prism.vst3", "binary"}, {"Contents/Resources/a.txt", "a"}};
    write_tree(home.vst3_dir() / "VARN Prism.vst3", bundle);
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prism", "1.0"}}));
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
    // The same call with the same context now succeeds, so the refused attempt left nothing that
    // blocks a later one.
    const auto removed = uninstall_plugin(context, prism("1.0"));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(std::filesystem::exists(home.vst3_dir() / "VARN Prism.vst3"));
}

} // namespace
} // namespace varn
