#include "check.h"
#include "platform/system_text.h"

#include <windows.h>

#include <vector>

namespace varn {
namespace {

std::error_code windows_error(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

VARN_TEST(io_error_text_is_the_system_message_and_the_code) {
    // The message as Windows words it, and as wine words it.
    struct Case {
        DWORD code;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {5, {"Access is denied. (os error 5)", "Access denied. (os error 5)"}},
        {2, {"The system cannot find the file specified. (os error 2)", "File not found. (os error 2)"}},
        {145, {"The directory is not empty. (os error 145)", "Directory is not empty. (os error 145)"}},
        {267, {"The directory name is invalid. (os error 267)", "Directory name invalid. (os error 267)"}},
    };
    for (const auto& c : cases) {
        const std::string text = io_error_text(windows_error(c.code));
        bool known = false;
        for (const auto& expected : c.texts) {
            known = known || text == expected;
        }
        check.expect(known, "code " + std::to_string(c.code) + " reads " + check::describe(text));
        check.expect(text.find_first_of("\r\n") == std::string::npos,
                     "no line break in " + check::describe(text));
    }
}

VARN_TEST(io_error_text_of_an_unknown_code_still_names_the_code) {
    check.expect_eq(io_error_text(windows_error(0x1ABCD)), std::string("Unknown error (os error 109517)"),
                    "unknown code");
}

VARN_TEST(c_runtime_errors_read_as_their_windows_codes) {
    // libstdc++ reports many file-system failures with errno values; they read like the Windows
    // error they stand for.
    struct Case {
        std::errc errc;
        DWORD code;
    };
    const std::vector<Case> cases{
        {std::errc::permission_denied, ERROR_ACCESS_DENIED},
        {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
        {std::errc::file_exists, ERROR_ALREADY_EXISTS},
        {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
        {std::errc::not_a_directory, ERROR_DIRECTORY},
        {std::errc::no_space_on_device, ERROR_DISK_FULL},
    };
    for (const auto& c : cases) {
        const std::string text = io_error_text(std::make_error_code(c.errc));
        check.expect_eq(text, io_error_text(windows_error(c.code)), "errno " + std::to_string(int(c.errc)));
        check.expect(text.ends_with(" (os error " + std::to_string(c.code) + ")"),
                     "ends with the Windows code");
    }
}

VARN_TEST(a_real_file_system_failure_reads_as_a_windows_error) {
    std::error_code error;
    const auto missing = std::filesystem::temp_directory_path(error) / "varn-no-such-folder" / "file.txt";
    [[maybe_unused]] const auto size = std::filesystem::file_size(missing, error);
    check.expect(static_cast<bool>(error), "file_size of a missing file fails");
    const std::string text = io_error_text(error);
    check.expect(text.ends_with(" (os error 2)") || text.ends_with(" (os error 3)"),
                 "a missing file is Windows error 2 or 3: " + check::describe(text));
}

VARN_TEST(paths_become_utf8_with_unpaired_surrogates_replaced) {
    struct Case {
        std::wstring path;
        std::string text;
    };
    const std::vector<Case> cases{
        {L"C:\\Users\\ana\\AppData\\Roaming\\VARN Hub", "C:\\Users\\ana\\AppData\\Roaming\\VARN Hub"},
        {L"C:\\Users\\Zo\u00EB\\\u6587\u4EF6", "C:\\Users\\Zo\xC3\xAB\\\xE6\x96\x87\xE4\xBB\xB6"},
        {L"C:\\\xD83C\xDFB9", "C:\\\xF0\x9F\x8E\xB9"},
        {L"C:\\a\xD800"
         L"b",
         "C:\\a\xEF\xBF\xBD"
         "b"},
        {L"C:\\end\xDC00", "C:\\end\xEF\xBF\xBD"},
        {L"C:\\\xDC00\xD800", "C:\\\xEF\xBF\xBD\xEF\xBF\xBD"},
        {L"C:\\\xD800\xD800\xDC00", "C:\\\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) {
        check.expect_eq(path_to_text(std::filesystem::path(c.path)), c.text, check::describe(c.path));
    }
}

} // namespace
} // namespace varn
