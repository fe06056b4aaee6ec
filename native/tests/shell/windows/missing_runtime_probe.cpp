// Waits for a message box of another program, as a user sees it, and answers No: it prints the
// box's text and buttons, and every other top-level window of the program that shows the box, so
// the test can tell that nothing else was opened. Exits 1 when no box came within a minute.
//
//   missing_runtime_probe.exe TITLE

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A message box's text is the static control with this identifier.
constexpr int message_text_id = 0xFFFF;

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring window_text(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct Others {
    HWND box;
    DWORD process;
};

BOOL CALLBACK print_other_window(HWND window, LPARAM context) {
    const auto* others = reinterpret_cast<const Others*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (window != others->box && process == others->process) {
        wchar_t name[256] = L"";
        GetClassNameW(window, name, 256);
        std::printf("other window: class=%s visible=%d\n", utf8(name).c_str(),
                    IsWindowVisible(window) ? 1 : 0);
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: missing_runtime_probe TITLE\n", stderr);
        return 2;
    }
    // Ready once shown with its text: a dialog gets its title and text while it initialises.
    HWND box = nullptr;
    std::wstring text;
    for (int tries = 0; tries < 600 && text.empty(); ++tries) {
        box = FindWindowW(L"#32770", argv[1]);
        if (box != nullptr && IsWindowVisible(box)) {
            text = window_text(GetDlgItem(box, message_text_id));
        }
        if (text.empty()) {
            Sleep(100);
        }
    }
    if (text.empty()) {
        std::puts("no message box");
        return 1;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(box, &process);
    std::printf("text=%s\n", utf8(text).c_str());
    std::printf("buttons: yes=%d no=%d ok=%d cancel=%d\n", GetDlgItem(box, IDYES) != nullptr,
                GetDlgItem(box, IDNO) != nullptr, GetDlgItem(box, IDOK) != nullptr,
                GetDlgItem(box, IDCANCEL) != nullptr);
    Others others{box, process};
    EnumWindows(print_other_window, reinterpret_cast<LPARAM>(&others));
    std::fflush(stdout);
    // As a click on No does it.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    return 0;
}
