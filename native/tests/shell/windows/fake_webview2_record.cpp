// The fake runtime's record, its configuration, its hop to the UI thread's message loop and its
// text conversions.

#include "fake_webview2.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace fake_webview2 {

namespace {

Config g_config;
DWORD g_ui_thread = 0;
// Tasks by the id of the thread timer that runs them; touched on the UI thread only.
std::map<UINT_PTR, std::function<void()>> g_tasks;

std::string environment_text(const wchar_t* name, std::string fallback) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return fallback;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return utf8(value);
}

void CALLBACK run_task(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const auto found = g_tasks.find(timer);
    if (found == g_tasks.end()) {
        return;
    }
    const std::function<void()> task = std::move(found->second);
    g_tasks.erase(found);
    task();
}

} // namespace

const Config& config() {
    return g_config;
}

void load_config() {
    g_config.out = wide(environment_text(L"VARN_FAKE_WEBVIEW2_OUT", "."));
    g_config.scenario = environment_text(L"VARN_FAKE_WEBVIEW2_SCENARIO", "full");
    g_config.email = environment_text(L"VARN_FAKE_WEBVIEW2_EMAIL", "");
    g_config.password = environment_text(L"VARN_FAKE_WEBVIEW2_PASSWORD", "");
    g_config.install = environment_text(L"VARN_FAKE_WEBVIEW2_INSTALL", "");
}

void record(const Json& line) {
    // One write per line, the file opened and closed each time: the record is whole whenever the
    // process ends, however it ends.
    static std::mutex writing;
    const std::lock_guard guard(writing);
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    const std::filesystem::path path = g_config.out / L"record.jsonl";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void write_output(const std::filesystem::path& name, std::string_view bytes) {
    const std::filesystem::path path = g_config.out / name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        record({{"event", "output_failed"}, {"file", utf8(path.wstring())}});
        return;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void set_ui_thread() {
    g_ui_thread = GetCurrentThreadId();
}

bool on_ui_thread(const char* method) {
    if (GetCurrentThreadId() == g_ui_thread) {
        return true;
    }
    record({{"event", "called_off_ui_thread"}, {"method", method}});
    return false;
}

void later(std::function<void()> task, unsigned delay_ms) {
    const UINT_PTR timer = SetTimer(nullptr, 0, delay_ms, run_task);
    if (timer == 0) {
        record({{"event", "timer_failed"}, {"error", GetLastError()}});
        return;
    }
    g_tasks[timer] = std::move(task);
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

HRESULT give_string(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = L'\0';
    return S_OK;
}

} // namespace fake_webview2
