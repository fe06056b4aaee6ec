// The Linux shell: a GTK 3 window holding a WebKitGTK web view. The page comes from the
// application-local origin varn://app/, its command calls arrive through a script message handler,
// and answers go back by settling the page's promise on the GTK main loop.

#include "app/shell.h"

#include "app/app_paths.h"
#include "base/embedded_file.h"
#include "base/identity.h"
#include "app/page_assets.h"
#include "base/strict_json.h"
#include "platform/known_folders.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace varn::window_icon {
extern const EmbeddedFile files[];
}

namespace varn {

namespace {

constexpr const char* scheme = "varn";
constexpr const char* origin = "varn://app/";
constexpr const char* handler_name = "hubShell";

struct ShellState {
    CommandBridge* bridge = nullptr;
    WebKitWebView* view = nullptr;
};

// One answer on its way from a task's thread to the main loop.
struct PendingAnswer {
    WebKitWebView* view;
    long long id;
    CommandOutcome outcome;
};

void settle_on_page(WebKitWebView* view, long long id, const CommandOutcome& outcome) {
    const std::string value = outcome ? dump_ascii(*outcome) : dump_ascii(Json(outcome.error()));
    const std::string script = "window.hubShell.__settle(" + std::to_string(id) + ", " +
                               (outcome ? "true" : "false") + ", " + value + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

gboolean settle_from_idle(gpointer data) {
    std::unique_ptr<PendingAnswer> answer(static_cast<PendingAnswer*>(data));
    settle_on_page(answer->view, answer->id, answer->outcome);
    g_object_unref(answer->view);
    return G_SOURCE_REMOVE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer user_data) {
    auto* state = static_cast<ShellState*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    auto message = parse_strict_json(text);
    if (!message || !message->is_object()) {
        return;
    }
    const auto id_it = message->find("id");
    const auto command_it = message->find("command");
    if (id_it == message->end() || !id_it->is_number_integer() || command_it == message->end() ||
        !command_it->is_string()) {
        return;
    }
    const long long id = id_it->get<long long>();
    const std::string command = command_it->get<std::string>();
    Json args = message->contains("args") ? (*message)["args"] : Json::object();
    WebKitWebView* view = state->view;
    const bool handled =
        state->bridge->dispatch(command, std::move(args), [view, id](CommandOutcome outcome) {
            // Called on the main thread for inline commands and on a task's thread otherwise; either
            // way the page is touched only from the main loop.
            g_idle_add(settle_from_idle,
                       new PendingAnswer{WEBKIT_WEB_VIEW(g_object_ref(view)), id, std::move(outcome)});
        });
    if (!handled) {
        settle_on_page(view, id, std::unexpected(unknown_command_text(command)));
    }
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
    const std::string script = shell_script(handler_name);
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
    return static_cast<ShellState*>(user_data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity::package_name).c_str());
    webkit_application_info_set_version(info, 0, 2, 0);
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
    ShellState state{&bridge, nullptr};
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
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                     content, "is-controlled-by-automation", automated, nullptr));
    state.view = view;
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
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(view, (std::string(origin) + "index.html").c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return {};
}

} // namespace varn
