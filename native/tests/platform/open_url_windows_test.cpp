#include "check.h"
#include "platform/open_url.h"
#include "platform/system_text.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

fs::path beside_this_program(const wchar_t* name) {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer).parent_path() / name;
}

// Makes `command` the open command of URL scheme `scheme` under `root`\Software\Classes for the
// life of the object, then puts back what was there.
class SchemeHandler {
  public:
    SchemeHandler(HKEY root, const std::wstring& scheme, const std::wstring& command)
        : m_root(root), m_key(L"Software\\Classes\\" + scheme) {
        HKEY scheme_key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(root, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scheme_key,
                            &disposition) != ERROR_SUCCESS) {
            return;
        }
        m_created = disposition == REG_CREATED_NEW_KEY;
        if (m_created) {
            set_text(scheme_key, nullptr, L"URL:" + scheme);
            set_text(scheme_key, L"URL Protocol", L"");
        }
        HKEY command_key = nullptr;
        if (RegCreateKeyExW(scheme_key, L"shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &command_key, nullptr) == ERROR_SUCCESS) {
            m_previous = get_text(command_key);
            m_ok = set_text(command_key, nullptr, command);
            RegCloseKey(command_key);
        }
        RegCloseKey(scheme_key);
    }
    ~SchemeHandler() {
        if (m_created) {
            RegDeleteTreeW(m_root, m_key.c_str());
            return;
        }
        HKEY command_key = nullptr;
        const std::wstring path = m_key + L"\\shell\\open\\command";
        if (RegOpenKeyExW(m_root, path.c_str(), 0, KEY_ALL_ACCESS, &command_key) == ERROR_SUCCESS) {
            if (m_previous) {
                set_text(command_key, nullptr, *m_previous);
            } else {
                RegDeleteValueW(command_key, nullptr);
            }
            RegCloseKey(command_key);
        }
    }
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    bool ok() const { return m_ok; }

  private:
    static bool set_text(HKEY key, const wchar_t* name, const std::wstring& value) {
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
               ERROR_SUCCESS;
    }
    static std::optional<std::wstring> get_text(HKEY key) {
        DWORD bytes = 0;
        if (RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::wstring value(bytes / sizeof(wchar_t), L'\0');
        if (RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        value.resize(wcsnlen(value.c_str(), value.size()));
        return value;
    }

    HKEY m_root;
    std::wstring m_key;
    bool m_created = false;
    bool m_ok = false;
    std::optional<std::wstring> m_previous;
};

// The recording stand-in registered for `scheme`. Windows looks schemes up in the user's classes
// first; wine 8's shell reads only the machine's classes, so under wine it goes there as well.
class RecordingHandler {
  public:
    explicit RecordingHandler(const std::wstring& scheme, bool user_classes) {
        std::error_code error;
        m_output = fs::temp_directory_path(error) /
                   (L"varn-open-url-" + std::to_wstring(GetCurrentProcessId()) + L"-" + scheme + L".txt");
        const std::wstring command = L"\"" + beside_this_program(L"varn_url_recorder.exe").native() +
                                     L"\" \"" + m_output.native() + L"\" \"%1\"";
        if (user_classes) {
            m_registrations.push_back(std::make_unique<SchemeHandler>(HKEY_CURRENT_USER, scheme, command));
        }
        if (running_under_wine()) {
            m_registrations.push_back(std::make_unique<SchemeHandler>(HKEY_LOCAL_MACHINE, scheme, command));
        }
    }
    ~RecordingHandler() { clear(); }

    bool ok() const {
        for (const auto& registration : m_registrations) {
            if (!registration->ok()) {
                return false;
            }
        }
        return !m_registrations.empty();
    }

    void clear() {
        std::error_code error;
        fs::remove(m_output, error);
    }

    /// What the stand-in received, once it has run; nothing if it does not run within a minute.
    std::optional<std::string> wait_for_recording() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            // Under wine the file can show up a moment before it may be opened; try again then.
            std::ifstream in(m_output, std::ios::binary);
            if (in) {
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

  private:
    fs::path m_output;
    std::vector<std::unique_ptr<SchemeHandler>> m_registrations;
};

struct ComApartment {
    ComApartment() { m_initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    ~ComApartment() {
        if (m_initialized) {
            CoUninitialize();
        }
    }
    bool m_initialized = false;
};

// Everything after the scheme's "://" of a URL handed over, and of the URL the handler receives.
struct UrlCase {
    std::string sent;
    std::string received;
};

std::vector<UrlCase> url_cases() {
    auto same = [](std::string rest) { return UrlCase{rest, rest}; };
    return {
        same("example.test/search?q=\"quoted words\"&lang=en"),
        same("example.test/a b/c d.html?x=1&y=2"),
        same("example.test/run?a=1&calc.exe&c=%1&d=%20&e=%NO_SUCH_VARIABLE_HERE%"),
        same("example.test/^caret|pipe<lt>gt;semi`tick'apos"),
        same("example.test/\xC3\xBC"
             "n\xC3\xAF"
             "c\xC3\xB8"
             "d\xC3\xA9/\xE2\x82\xAC"),
        same(""),
        // The shell would put the environment in place of these; they arrive as literal percent
        // signs instead.
        {"example.test/?path=%PATH%&who=%varn_test_secret%",
         "example.test/?path=%25PATH%25&who=%25varn_test_secret%25"},
        {"example.test/%%PATH%%", "example.test/%%25PATH%25%"},
    };
}

void check_urls_arrive_unchanged(check::Context& check, const std::wstring& scheme, bool user_classes) {
    RecordingHandler handler(scheme, user_classes);
    if (!check.expect(handler.ok(), "registering the recording handler")) {
        return;
    }
    SetEnvironmentVariableW(L"VARN_TEST_SECRET", L"do-not-leak");
    const std::string prefix = wide_to_utf8_lossy(scheme) + "://";
    for (const auto& c : url_cases()) {
        handler.clear();
        const auto opened = system_open_url(prefix + c.sent);
        check.expect(opened.has_value(), "system_open_url succeeds for " + check::describe(prefix + c.sent));
        check.expect_eq(handler.wait_for_recording(), std::optional<std::string>(prefix + c.received),
                        "the handler's argument");
    }
    SetEnvironmentVariableW(L"VARN_TEST_SECRET", nullptr);
}

VARN_TEST(urls_reach_the_schemes_handler_as_one_unchanged_value) {
    ComApartment com;
    check_urls_arrive_unchanged(check, L"varn-recorder", true);
}

VARN_TEST(https_urls_reach_the_default_handler_unchanged) {
    if (!running_under_wine()) {
        // The https handler is the user's browser; only the test's own wine prefix may replace it.
        check.skip("replacing the https handler is done only in a throwaway wine prefix");
        return;
    }
    ComApartment com;
    check_urls_arrive_unchanged(check, L"https", false);
}

VARN_TEST(urls_the_system_cannot_open_give_the_systems_message) {
    if (!running_under_wine()) {
        // Windows offers to find an app for an unknown scheme, or shows its own error dialog.
        check.skip("Windows answers these with dialogs of its own");
        return;
    }
    const std::wstring command = L"\"" + beside_this_program(L"no-such-program.exe").native() + L"\" \"%1\"";
    SchemeHandler missing_program(HKEY_LOCAL_MACHINE, L"varn-missing-handler", command);
    check.expect(missing_program.ok(), "registering a handler whose program is missing");
    struct Case {
        const char* url;
        DWORD code;
    };
    const std::vector<Case> cases{
        {"varn-missing-handler://example.test/", ERROR_FILE_NOT_FOUND},
        {"varn-unregistered-scheme://example.test/", ERROR_NO_ASSOCIATION},
    };
    for (const auto& c : cases) {
        const auto opened = system_open_url(c.url);
        const std::string expected =
            io_error_text(std::error_code(static_cast<int>(c.code), std::system_category()));
        check.expect_eq(opened.has_value() ? std::string("success") : opened.error(), expected, c.url);
    }
}

} // namespace
} // namespace varn
