#pragma once

// The application's one top-level window: its class, its size in logical pixels scaled by the
// window's DPI, the minimum size, DPI changes, and tasks posted to it from other threads.

#include "shell/shell.h"

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace varn {

/// What the window tells its content.
struct WindowEvents {
    std::function<void(RECT client)> resized;
    std::function<void()> moved;
    std::function<void()> activated;
    std::function<void()> closing; ///< the window is being destroyed; the content lets go of it
};

class MainWindow {
  public:
    /// Creates the window, hidden, with its client area `config.width × config.height` logical
    /// pixels at the DPI of the monitor it lands on.
    [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string>
    create(const WindowConfig& config);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return m_window; }
    void set_events(WindowEvents events) { m_events = std::move(events); }
    void show();
    RECT client_rect() const;

    /// Runs `task` on the window's thread from its message loop; may be called from any thread.
    /// A task posted after the window is gone is dropped.
    static void post(HWND window, std::function<void()> task);

  private:
    explicit MainWindow(const WindowConfig& config) : m_config(config) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    SIZE outer_size_for(int logical_width, int logical_height) const;

    WindowConfig m_config;
    HWND m_window = nullptr;
    HBRUSH m_background = nullptr;
    WindowEvents m_events;
};

} // namespace varn
