// The Linux shell: a GTK 3 window holding a WebKitGTK web view. The page comes from the
// application-local origin varn://app/, its command calls arrive through a script message handler,
// and answers go back by settling the page's promise on the GTK main loop.

#include "shell/shell.h"

#include "base/embedded_file.h"
#include "base/identity.h"
#include "platform/known_folders.h"
#include "shell/page_assets.h"
#include "shell/page_protocol.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

namespace varn::window_icon {
extern const EmbeddedFile files[];
}

namespace varn {

namespace {

constexpr const char* scheme = "varn";
constexpr const char* origin = "varn://app/";
constexpr const char* handler_name = "hubShell";

// The GTK side of the page protocol: answers reach the main loop through an idle callback.
class GtkPageHost final : public PageHost {
  public:
    void post_to_ui(std::function<void()> task) override {
        g_idle_add(run_posted, new std::function<void()>(std::move(task)));
    }

    void run_script(const std::string& script) override {
        if (m_view != nullptr) {
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    }

    /// The web view that scripts run in; null once it is gone, so late answers are dropped.
    void set_view(WebKitWebView* view) { m_view = view; }
    WebKitWebView* view() const { return m_view; }

  private:
    WebKitWebView* m_view = nullptr;

    static gboolean run_posted(gpointer data) {
        const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
        return G_SOURCE_REMOVE;
    }
};

struct ShellState {
    std::shared_ptr<GtkPageHost> host;
    PageProtocol protocol;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data) {
    auto* state = static_cast<ShellState*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    state->protocol.receive(text);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    const PageAsset asset = serve_page_asset(webkit_uri_scheme_request_get_path(request));
    GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Only the application-local origin may be shown, so no foreign page can reach the commands.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !g_str_has_prefix(uri, origin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The window (behind the web view until its first frame) and the web view paint the page's
// background colour, so the start never flashes GTK's light default.
void paint_background(GtkWidget* window, WebKitWebView* view, std::uint32_t rgb) {
    const GdkRGBA colour{static_cast<double>((rgb >> 16) & 0xff) / 255.0,
                         static_cast<double>((rgb >> 8) & 0xff) / 255.0,
                         static_cast<double>(rgb & 0xff) / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &colour);
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%06x; }",
                  static_cast<unsigned>(rgb & 0xffffff));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void on_window_destroyed(GtkWidget*, gpointer user_data) {
    static_cast<GtkPageHost*>(user_data)->set_view(nullptr);
    gtk_main_quit();
}

GdkPixbuf* load_window_icon() {
    const EmbeddedFile& png = window_icon::files[0];
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data, png.stored_size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    }
    g_object_unref(loader);
    return icon;
}

// The web view keeps its storage and cache in the application's own folder, not in one named
// after the executable.
WebKitWebContext* make_web_context() {
    const auto base = local_app_data_folder().value_or(".") / std::string(identity::identifier) / "WebView";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, scheme, on_page_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    return context;
}

WebKitUserContentManager* make_content_manager(ShellState& state) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = page_script(std::string("window.webkit.messageHandlers.") + handler_name);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-received::hubShell", G_CALLBACK(on_script_message), &state);
    webkit_user_content_manager_register_script_message_handler(content, handler_name);
    return content;
}

#if VARN_TEST_AUTOMATION
// Test builds only: WebKit's WebDriver drives the one window's web view. The shipped executable
// has none of this.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    return static_cast<ShellState*>(user_data)->host->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity::package_name).c_str());
    webkit_application_info_set_version(info, identity::version_major, identity::version_minor,
                                        identity::version_patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), user_data);
}
#endif

} // namespace

std::expected<void, std::string> run_shell(const WindowConfig& config, CommandBridge& bridge) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("failed to initialize GTK: no display could be opened");
    }
    auto host = std::make_shared<GtkPageHost>();
    ShellState state{host, PageProtocol(bridge, host)};
    WebKitWebContext* context = make_web_context();
    WebKitUserContentManager* content = make_content_manager(state);
    gboolean automated = FALSE;
#if VARN_TEST_AUTOMATION
    if (config.automation) {
        automated = TRUE;
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
    }
#endif
    // Set before the view exists, so that it never starts compositing on the GPU it will not use.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy",
        config.hardware_acceleration ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                              settings, "user-content-manager", content,
                                              "is-controlled-by-automation", automated, nullptr));
    g_object_unref(settings);
    host->set_view(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, std::string(config.label).c_str());
    gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = load_window_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    paint_background(window, view, config.background);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), host.get());

    webkit_web_view_load_uri(view, (std::string(origin) + "index.html").c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return {};
}

} // namespace varn
