// What the page and the user do once the page has loaded, one step at a time from the UI thread's
// message loop: the window's sizes, navigations and a new window the shell must refuse, the page's
// calls (a foreign one the shell must drop), a crashed page, and closing the window.

#include "fake_webview2_web_view.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fake_webview2 {

namespace {

using Next = std::function<void()>;

struct Step {
    const char* name;
    std::function<void(Next)> run;
};

struct State {
    ComPtr<WebView> web_view;
    HWND parent = nullptr;
    std::wstring page;
    std::function<void()> after_load;
    std::map<long long, std::function<void(const Json&)>> after_settle;
    std::string step = "loading the page";
    bool closing = false;
    /// The catalogue row to install, as the page passes it.
    std::optional<Json> install_plugin;
};

State g_state;

// Time enough for the slowest step under wine (an install from the local hub); only a shell that
// never answers takes it.
constexpr unsigned patience_ms = 100'000;

Json size_of(const RECT& rect) {
    return Json::array({rect.right - rect.left, rect.bottom - rect.top});
}

void close_window() {
    g_state.closing = true;
    record({{"event", "close_posted"}});
    PostMessageW(g_state.parent, WM_CLOSE, 0, 0);
}

void run_steps(std::shared_ptr<std::vector<Step>> steps, std::size_t at) {
    if (at == steps->size()) {
        return;
    }
    later([steps, at] {
        if (g_state.closing) {
            return;
        }
        g_state.step = (*steps)[at].name;
        record({{"event", "step"}, {"name", g_state.step}});
        (*steps)[at].run([steps, at] { run_steps(steps, at + 1); });
    });
}

// The window as the user sees it: its client size, its DPI, and the smallest client area it
// lets the user drag it to (the minimum tracking size less the frame).
void window_facts(Next next) {
    const HWND parent = g_state.parent;
    RECT client{};
    RECT window{};
    GetClientRect(parent, &client);
    GetWindowRect(parent, &window);
    MINMAXINFO limits{};
    SendMessageW(parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const LONG frame_width = (window.right - window.left) - (client.right - client.left);
    const LONG frame_height = (window.bottom - window.top) - (client.bottom - client.top);
    const DPI_AWARENESS_CONTEXT awareness = GetWindowDpiAwarenessContext(parent);
    wchar_t title[256] = L"";
    GetWindowTextW(parent, title, 256);
    record({{"event", "window"},
            {"title", utf8(title)},
            {"visible", IsWindowVisible(parent) != FALSE},
            {"dpi", GetDpiForWindow(parent)},
            {"system_dpi", GetDpiForSystem()},
            {"awareness", static_cast<int>(GetAwarenessFromDpiAwarenessContext(awareness))},
            {"per_monitor_v2",
             AreDpiAwarenessContextsEqual(awareness, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE},
            {"client", size_of(client)},
            {"window", size_of(window)},
            {"min_track", Json::array({limits.ptMinTrackSize.x, limits.ptMinTrackSize.y})},
            {"min_client",
             Json::array({limits.ptMinTrackSize.x - frame_width, limits.ptMinTrackSize.y - frame_height})}});
    next();
}

void foreign_navigations(Next next) {
    for (const wchar_t* uri : {L"https://example.com/", L"https://varn-hub.invalid.example.com/index.html"}) {
        const bool cancelled = g_state.web_view->navigation_starting(uri);
        record({{"event", "foreign_navigation"}, {"uri", utf8(uri)}, {"cancelled", cancelled}});
    }
    next();
}

void new_window(Next next) {
    const std::wstring uri = L"https://example.com/";
    Json line = g_state.web_view->new_window_requested(uri);
    line["event"] = "new_window";
    line["uri"] = utf8(uri);
    record(line);
    next();
}

// Posts a call as the page's script does, from `source`; `settled` hears the shell's answer.
void post_call(const std::wstring& source, long long id, const std::string& command, Json args,
               std::function<void(const Json&)> settled) {
    const std::string text = Json{{"id", id}, {"command", command}, {"args", std::move(args)}}.dump();
    if (settled) {
        g_state.after_settle[id] = std::move(settled);
    }
    record({{"event", "web_message"}, {"source", utf8(source)}, {"text", text}});
    g_state.web_view->web_message(source, wide(text));
}

Step call(const char* name, long long id, std::string command, std::function<Json()> args) {
    return {name, [id, command, args](Next next) {
                post_call(g_state.page, id, command, args(), [next](const Json&) { next(); });
            }};
}

// A message from a page of another origin: the shell must drop it. It goes first, so that the
// answer to the page's own next call shows it was not answered.
void foreign_call(Next next) {
    post_call(L"https://example.com/index.html", 2, "paths_info", Json::object(), nullptr);
    next();
}

// The catalogue, and the row the page would install from, as the page passes it.
void fetch_catalog(Next next) {
    post_call(g_state.page, 4, "fetch_catalog", Json::object(), [next](const Json& settle) {
        const Json value = settle.value("value", Json());
        const Json plugins = value.is_object() ? value.value("plugins", Json::array()) : Json::array();
        for (const Json& row : plugins) {
            if (row.value("slug", "") == config().install) {
                g_state.install_plugin = Json{{"slug", row["slug"]},
                                              {"name", row["name"]},
                                              {"product", row["product"]},
                                              {"latest", row["latest"]}};
            }
        }
        record({{"event", "install_row"}, {"plugin", g_state.install_plugin.value_or(Json())}});
        next();
    });
}

// The renderer dies; the shell is to reload the page, which loads as after Navigate.
void crash_renderer(Next next) {
    g_state.after_load = next;
    g_state.web_view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
}

std::vector<Step> full_scenario() {
    return {
        {"window", window_facts},
        {"foreign navigations", foreign_navigations},
        {"new window", new_window},
        call("paths_info", 1, "paths_info", [] { return Json::object(); }),
        {"foreign message", foreign_call},
        call("sign_in", 3, "sign_in",
             [] {
                 return Json{{"email", config().email}, {"password", config().password}};
             }),
        {"fetch_catalog", fetch_catalog},
        call("install_plugin", 5, "install_plugin",
             [] {
                 return Json{{"plugin", g_state.install_plugin.value_or(Json())}};
             }),
        {"renderer crash", crash_renderer},
        // The reloaded page counts its calls from 1 again.
        call("paths_info after the reload", 1, "paths_info", [] { return Json::object(); }),
        {"close", [](Next) { close_window(); }},
    };
}

std::vector<Step> sizes_scenario() {
    return {
        {"window", window_facts},
        {"close", [](Next) { close_window(); }},
    };
}

// The arguments of a call `prefix(...)`: the page protocol's scripts are one call with JSON arguments.
std::optional<Json> call_arguments(const std::string& script, std::string_view prefix) {
    if (!script.starts_with(prefix) || !script.ends_with(");")) {
        return std::nullopt;
    }
    const std::string inner = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    Json arguments = Json::parse("[" + inner + "]", nullptr, false);
    if (arguments.is_discarded()) {
        return std::nullopt;
    }
    return arguments;
}

} // namespace

void scenario_begins() {
    later(
        [] {
            if (!g_state.closing) {
                record({{"event", "gave_up"}, {"step", g_state.step}});
                if (g_state.parent != nullptr) {
                    close_window();
                }
            }
        },
        patience_ms);
    g_state.after_load = [] {
        run_steps(std::make_shared<std::vector<Step>>(config().scenario == "sizes" ? sizes_scenario()
                                                                                   : full_scenario()),
                  0);
    };
}

void scenario_has_web_view(WebView* web_view, HWND parent) {
    g_state.web_view = ComPtr<WebView>::share(web_view);
    g_state.parent = parent;
}

void scenario_page_loaded() {
    LPWSTR source = nullptr;
    if (g_state.web_view && SUCCEEDED(g_state.web_view->get_Source(&source)) && source != nullptr) {
        g_state.page = source;
        CoTaskMemFree(source);
    }
    if (auto next = std::exchange(g_state.after_load, nullptr)) {
        later(next);
    }
}

void scenario_script(std::wstring_view script) {
    const std::string text = utf8(script);
    Json line;
    if (const auto settle = call_arguments(text, "window.hubShell.__settle(");
        settle && settle->size() == 3) {
        line = {{"event", "settle"}, {"id", (*settle)[0]}, {"ok", (*settle)[1]}, {"value", (*settle)[2]}};
    } else if (const auto emit = call_arguments(text, "window.hubShell.__emit("); emit && emit->size() == 2) {
        line = {{"event", "emit"}, {"name", (*emit)[0]}, {"payload", (*emit)[1]}};
    } else {
        line = {{"event", "script"}, {"text", text}};
    }
    line["ascii"] =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    record(line);
    if (line["event"] == "settle" && line["id"].is_number_integer()) {
        const auto waiting = g_state.after_settle.find(line["id"].get<long long>());
        if (waiting != g_state.after_settle.end()) {
            later([settled = std::move(waiting->second), line] { settled(line); });
            g_state.after_settle.erase(waiting);
        }
    }
}

void scenario_closed() {
    g_state.closing = true;
    g_state.web_view.reset();
}

} // namespace fake_webview2
