#include "shell/windows/main_window.h"

#include "platform/windows/wide_text.h"

#include <memory>
#include <utility>

namespace varn {

namespace {

constexpr const wchar_t* window_class = L"VarnHubWindow";
constexpr UINT run_task_message = WM_APP + 1;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
// The resource script's application icon.
constexpr int icon_resource = 1;

COLORREF colour_ref(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

bool register_class(HINSTANCE instance, HBRUSH background, WNDPROC procedure) {
    WNDCLASSEXW spec{};
    spec.cbSize = sizeof spec;
    spec.style = CS_HREDRAW | CS_VREDRAW;
    spec.lpfnWndProc = procedure;
    spec.hInstance = instance;
    spec.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(icon_resource));
    spec.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    spec.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The page's background from the first frame, so nothing light shows before the page draws.
    spec.hbrBackground = background;
    spec.lpszClassName = window_class;
    return RegisterClassExW(&spec) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::string last_error_text(const char* what) {
    return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(const WindowConfig& config) {
    std::unique_ptr<MainWindow> self(new MainWindow(config));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    self->m_background = CreateSolidBrush(colour_ref(config.background));
    if (!register_class(instance, self->m_background, procedure)) {
        return std::unexpected(last_error_text("RegisterClassExW"));
    }
    const std::wstring title = utf8_to_wide(config.title);
    // Created at the system's default place; sized below, once the window knows its DPI.
    HWND window = CreateWindowExW(0, window_class, title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, self.get());
    if (window == nullptr) {
        return std::unexpected(last_error_text("CreateWindowExW"));
    }
    const SIZE size = self->outer_size_for(config.width, config.height);
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return self;
}

MainWindow::~MainWindow() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
    if (m_background != nullptr) {
        DeleteObject(m_background);
    }
}

void MainWindow::show() {
    ShowWindow(m_window, SW_SHOWDEFAULT);
    UpdateWindow(m_window);
    SetForegroundWindow(m_window);
}

RECT MainWindow::client_rect() const {
    RECT client{};
    GetClientRect(m_window, &client);
    return client;
}

void MainWindow::post(HWND window, std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    if (PostMessageW(window, run_task_message, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release(); // the window procedure takes it
    }
}

// The outer size of a window whose client area is the given logical size at the window's DPI.
SIZE MainWindow::outer_size_for(int logical_width, int logical_height) const {
    const UINT dpi = m_window != nullptr ? GetDpiForWindow(m_window) : USER_DEFAULT_SCREEN_DPI;
    RECT rect{0, 0, MulDiv(logical_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
              MulDiv(logical_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&rect, window_style, FALSE, 0, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (message == run_task_message) {
        // Runs even while the window is going away: a task owns its state and checks for itself.
        const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
        const SIZE minimum = outer_size_for(m_config.min_width, m_config.min_height);
        reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        // The system suggests the rectangle that keeps the window's logical size on the new monitor.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_events.resized && wparam != SIZE_MINIMIZED) {
            m_events.resized(client_rect());
        }
        return 0;
    case WM_MOVE:
        if (m_events.moved) {
            m_events.moved();
        }
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && m_events.activated) {
            m_events.activated();
        }
        return 0;
    case WM_DESTROY:
        if (m_events.closing) {
            m_events.closing();
        }
        SetWindowLongPtrW(std::exchange(m_window, nullptr), GWLP_USERDATA, 0);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wparam, lparam);
    }
}

} // namespace varn
