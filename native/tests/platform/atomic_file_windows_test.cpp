/*
 * Exercises replace_file, read_shared_file and environment_variable against the real file system
 * and process environment. The file tests save installed.json into a Scratch folder, open a second
 * handle whose share mode permits or forbids a rename over the file, and compare what the
 * functions under test return. The replace tests also count folder entries, so a leftover
 * temporary file shows up. The environment test sets one variable in four ways through the wide
 * API and expects UTF-8 or nothing back.
 */
#include "check.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace varn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own for one test, removed afterwards.
class Scratch {
  public:
    // The process id keeps concurrent runs apart. Two tests within one tick could get the same
    // name, but they run one after another, so the earlier destructor has already run.
    Scratch() {
        std::error_code error;
        m_path = fs::temp_directory_path(error) / ("varn-atomic-" + std::to_string(::GetCurrentProcessId()) +
                                                   "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(m_path, error);
    }
    // The error_code overload matters here, since an exception leaving a destructor would end the
    // process. Handles into the folder must be closed before this runs, or Windows refuses to
    // delete the file.
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// A handle like a reader's or a scanner's that does not let the file be deleted or renamed over.
HANDLE hold_without_delete_sharing(const fs::path& path) {
    // Leaving out FILE_SHARE_DELETE makes the delete access that a rename over the file needs fail
    // with a sharing violation. Failure is INVALID_HANDLE_VALUE, not null, and the caller closes
    // the handle.
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

VARN_TEST(a_replace_waits_for_a_brief_holder_that_denies_delete_sharing) {
    Scratch scratch;
    const fs::path file = scratch.path() / "installed.json";
    check.expect(replace_file(file, "old").has_value(), "the first save");
    HANDLE holder = hold_without_delete_sharing(file);
    // Without a holder the replace would succeed at once and prove nothing. Returning here also
    // comes before the thread exists, so there is nothing to join.
    if (!check.expect(holder != INVALID_HANDLE_VALUE, "the file is held open")) {
        return;
    }
    std::thread release([holder] {
        std::this_thread::sleep_for(300ms);
        ::CloseHandle(holder);
    });
    const auto replaced = replace_file(file, "new");
    // A std::thread destroyed while joinable terminates the process. The join also guarantees that
    // the handle is closed before the folder is read and removed.
    release.join();
    check.expect(replaced.has_value(), "the save goes through once the holder lets go");
    check.expect_eq(read_shared_file(file), std::optional<std::string>("new"), "the new content");
    check.expect_eq(entries_in(scratch.path()), std::size_t{1}, "no temporary file is left");
}

VARN_TEST(a_holder_that_stays_fails_the_replace_with_the_systems_text_and_changes_nothing) {
    Scratch scratch;
    const fs::path file = scratch.path() / "installed.json";
    check.expect(replace_file(file, "old").has_value(), "the first save");
    HANDLE holder = hold_without_delete_sharing(file);
    const auto started = std::chrono::steady_clock::now();
    const auto replaced = replace_file(file, "new");
    // Taken before the handle is closed, so it covers the replace call alone.
    const auto waited = std::chrono::steady_clock::now() - started;
    ::CloseHandle(holder);
    check.expect(!replaced.has_value(), "the save fails");
    if (!replaced) {
        check.expect(replaced.error().find("(os error ") != std::string::npos,
                     "the system's text: " + replaced.error());
    }
    // The lower bound shows that the replace kept trying instead of failing at once; the wide
    // upper bound leaves room for a slow machine.
    check.expect(waited >= 1500ms && waited < 10s, "it waited for about two seconds first");
    check.expect_eq(read_shared_file(file), std::optional<std::string>("old"), "the old content stays");
    check.expect_eq(entries_in(scratch.path()), std::size_t{1}, "no temporary file is left");
}

VARN_TEST(a_shared_read_reads_a_file_that_another_program_holds_and_nothing_that_is_not_there) {
    Scratch scratch;
    const fs::path file = scratch.path() / "installed.json";
    check.expect(replace_file(file, "content").has_value(), "the save");
    // Another program writing the file and letting others do anything with it.
    HANDLE writer =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The writer already has write access, so this read succeeds only if its own share mode allows
    // writing.
    check.expect_eq(read_shared_file(file), std::optional<std::string>("content"), "the content");
    ::CloseHandle(writer);
    check.expect_eq(read_shared_file(scratch.path() / "missing.json"), std::optional<std::string>(),
                    "a missing file reads as nothing");
}

VARN_TEST(environment_values_are_read_as_utf16_and_converted_once) {
    const wchar_t* name = L"VARN_TEST_ENVIRONMENT_VALUE";
    ::SetEnvironmentVariableW(name, L"https://h\u00fcb.example/\u20ac/\U0001F3B5");
    // U+1F3B5 is the surrogate pair D83C DFB5 in UTF-16 and must become the four bytes F0 9F 8E
    // B5. The expected literal is split after \xBC because the following b would otherwise count
    // as another hex digit.
    check.expect_eq(environment_variable("VARN_TEST_ENVIRONMENT_VALUE"),
                    std::optional<std::string>("https://h\xC3\xBC"
                                               "b.example/\xE2\x82\xAC/\xF0\x9F\x8E\xB5"),
                    "a value beyond the ANSI code page");
    ::SetEnvironmentVariableW(name, L"");
    // A variable set to an empty string still exists, so the result holds "" and is not nullopt.
    check.expect_eq(environment_variable("VARN_TEST_ENVIRONMENT_VALUE"), std::optional<std::string>(""),
                    "an empty value");
    ::SetEnvironmentVariableW(name, L"half \xD800 pair");
    check.expect_eq(environment_variable("VARN_TEST_ENVIRONMENT_VALUE"), std::optional<std::string>(),
                    "an unpaired surrogate is not Unicode");
    ::SetEnvironmentVariableW(name, nullptr);
    // Passing nullptr deletes the variable, which also leaves the environment without it for later
    // tests.
    check.expect_eq(environment_variable("VARN_TEST_ENVIRONMENT_VALUE"), std::optional<std::string>(),
                    "an unset variable");
}

} // namespace
} // namespace varn
