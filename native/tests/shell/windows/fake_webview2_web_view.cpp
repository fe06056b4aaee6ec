#include "fake_webview2_web_view.h"

#include "fake_webview2_events.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>

namespace fake_webview2 {

namespace {

// The scheme and host of an address, with the "/" after them.
std::wstring origin_of(const std::wstring& uri) {
    const std::size_t host = uri.find(L"://");
    const std::size_t path = host == std::wstring::npos ? std::wstring::npos : uri.find(L'/', host + 3);
    return path == std::wstring::npos ? uri + L"/" : uri.substr(0, path + 1);
}

// The last segment of an address's path, as the name its body is kept under.
std::wstring file_name_of(const std::wstring& uri) {
    const std::wstring path = uri.substr(0, uri.find_first_of(L"?#"));
    const std::wstring name = path.substr(path.rfind(L'/') + 1);
    return name.empty() ? L"index" : name;
}

// The value of header `name` in "Name: value" lines, compared without case.
std::string header_value(const std::wstring& headers, std::string_view name) {
    const std::string text = utf8(headers);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end + 1;
    }
    return {};
}

// Whether `uri` matches a filter, where "*" stands for any run of characters.
bool matches(std::wstring_view filter, std::wstring_view uri) {
    if (filter.empty()) {
        return uri.empty();
    }
    if (filter.front() == L'*') {
        for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
            if (matches(filter.substr(1), uri.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !uri.empty() && filter.front() == uri.front() && matches(filter.substr(1), uri.substr(1));
}

// `target` resolved against the folder `base` (ending in "/"), "./" and "../" taken away.
std::wstring resolve(std::wstring base, std::wstring_view target) {
    while (true) {
        if (target.starts_with(L"./")) {
            target.remove_prefix(2);
        } else if (target.starts_with(L"../")) {
            target.remove_prefix(3);
            const std::size_t parent = base.rfind(L'/', base.size() - 2);
            if (parent != std::wstring::npos && base.find(L"://") + 2 < parent) {
                base.resize(parent + 1);
            }
        } else {
            return base + std::wstring(target);
        }
    }
}

// The relative addresses that follow each of `openings` up to the closing quote.
std::vector<std::string> quoted_after(const std::string& text,
                                      std::initializer_list<std::string_view> openings) {
    std::vector<std::string> found;
    for (const std::string_view opening : openings) {
        for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at)) {
            at += opening.size();
            const char quote = text[at - 1];
            std::string target = text.substr(at, text.find(quote, at) - at);
            if (!target.empty() && target.find(':') == std::string::npos && !target.starts_with('#') &&
                !target.starts_with('/')) {
                found.push_back(std::move(target));
            }
        }
    }
    return found;
}

// What a browser fetches next for a file it was served, resolved against the file's folder: the
// files a document names (src="..." and href="..."), and the modules a script imports.
std::vector<std::wstring> references_of(const std::string& content_type, const std::string& body,
                                        const std::wstring& uri) {
    std::vector<std::string> targets;
    if (content_type == "text/html") {
        targets = quoted_after(body, {" src=\"", " href=\""});
    } else if (content_type == "text/javascript") {
        targets = quoted_after(body, {" from \"", "\nimport \"", " from '", "\nimport '"});
        // A browser fetches only relative module specifiers; any other quoted text after "from"
        // (in a comment, say) is no import.
        std::erase_if(targets, [](const std::string& target) {
            return !target.starts_with("./") && !target.starts_with("../");
        });
    }
    const std::wstring folder = uri.substr(0, uri.substr(0, uri.find_first_of(L"?#")).rfind(L'/') + 1);
    std::vector<std::wstring> found;
    for (const std::string& target : targets) {
        found.push_back(resolve(folder, wide(target)));
    }
    return found;
}

} // namespace

struct WebView::Load {
    int number;
    std::deque<std::wstring> pending;
    std::set<std::wstring> requested;
};

WebView::WebView() : m_settings(make_settings()) {}

WebView::~WebView() = default;

bool WebView::navigation_starting(const std::wstring& uri) {
    const auto args = make<NavigationStartingArgs>(uri);
    m_navigation_starting.fire(this, args.get(), "NavigationStarting");
    return args->cancelled();
}

Json WebView::new_window_requested(const std::wstring& uri) {
    const auto args = make<NewWindowRequestedArgs>(uri);
    m_new_window_requested.fire(this, args.get(), "NewWindowRequested");
    return {{"handled", args->handled()}, {"new_window_given", args->new_window_given()}};
}

void WebView::web_message(const std::wstring& source, const std::wstring& text) {
    const auto args = make<WebMessageReceivedArgs>(source, text);
    m_web_message_received.fire(this, args.get(), "WebMessageReceived");
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const auto args = make<ProcessFailedArgs>(kind);
    m_process_failed.fire(this, args.get(), "ProcessFailed");
}

void WebView::close() {
    m_closed = true;
    m_navigation_starting.clear();
    m_new_window_requested.clear();
    m_web_resource_requested.clear();
    m_web_message_received.clear();
    m_process_failed.clear();
}

// A navigation: NavigationStarting, then the document and what it leads to, one request at a
// time through the shell's WebResourceRequested handler, each body taken once the handler returned.
void WebView::load(const std::wstring& uri) {
    const int number = ++m_loads;
    later([self = ComPtr<WebView>::share(this), uri, number] {
        if (self->m_closed) {
            return;
        }
        const bool cancelled = self->navigation_starting(uri);
        record({{"event", "navigation"}, {"uri", utf8(uri)}, {"load", number}, {"cancelled", cancelled}});
        if (cancelled) {
            record({{"event", "page_loaded"}, {"load", number}, {"cancelled", true}});
            scenario_page_loaded();
            return;
        }
        self->m_source = uri;
        auto load = std::make_shared<Load>(Load{number, {uri}, {uri}});
        self->fetch_next(load);
    });
}

void WebView::fetch_next(const std::shared_ptr<Load>& load) {
    if (m_closed) {
        return;
    }
    if (load->pending.empty()) {
        record({{"event", "page_loaded"}, {"load", load->number}, {"cancelled", false}});
        scenario_page_loaded();
        return;
    }
    const std::wstring uri = load->pending.front();
    load->pending.pop_front();
    if (!filtered(uri)) {
        // No filter asks for it: the runtime would fetch it from the network.
        record({{"event", "served"}, {"load", load->number}, {"uri", utf8(uri)}, {"filtered", false}});
        later([self = ComPtr<WebView>::share(this), load] { self->fetch_next(load); });
        return;
    }
    const auto args = make<WebResourceRequestedArgs>(uri);
    m_web_resource_requested.fire(this, args.get(), "WebResourceRequested");
    later([self = ComPtr<WebView>::share(this), load, uri, response = args->response()] {
        self->take_response(load, uri, response);
        self->fetch_next(load);
    });
}

void WebView::take_response(const std::shared_ptr<Load>& load, const std::wstring& uri,
                            ComPtr<ICoreWebView2WebResourceResponse> given) {
    Json line{{"event", "served"}, {"load", load->number}, {"uri", utf8(uri)}, {"filtered", true}};
    ComPtr<Response> response;
    if (given) {
        given->QueryInterface(Response::own_iid, reinterpret_cast<void**>(response.put()));
    }
    const auto body = response ? response->read_content() : std::nullopt;
    if (!body) {
        line["response"] = !given ? "none" : !response ? "not made by the environment" : "unreadable";
        record(line);
        return;
    }
    const std::filesystem::path file =
        std::filesystem::path(L"load-" + std::to_wstring(load->number)) / file_name_of(uri);
    write_output(file, *body);
    line["status"] = response->status();
    line["reason"] = utf8(response->reason());
    line["headers"] = utf8(response->headers());
    const std::string content_type = header_value(response->headers(), "content-type");
    line["content_type"] = content_type;
    line["bytes"] = body->size();
    line["file"] = utf8(file.generic_wstring());
    record(line);
    for (const std::wstring& reference : references_of(content_type, *body, uri)) {
        if (load->requested.insert(reference).second) {
            load->pending.push_back(reference);
        }
    }
}

bool WebView::filtered(const std::wstring& uri) const {
    for (const std::wstring& filter : m_filters) {
        if (matches(filter, uri)) {
            return true;
        }
    }
    return false;
}

bool WebView::closed(const char* method) {
    if (m_closed) {
        record({{"event", "call_after_close"}, {"method", method}});
    }
    return m_closed;
}

HRESULT WebView::unexpected(const char* method) {
    record({{"event", "unexpected_call"}, {"method", std::string("WebView.") + method}});
    return E_NOTIMPL;
}

// The runtime refuses calls on a closed web view with this error.
constexpr HRESULT closed_error = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (settings == nullptr) {
        return E_POINTER;
    }
    *settings = m_settings.get();
    m_settings->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    return give_string(m_source, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (closed("Navigate")) {
        return closed_error;
    }
    const std::wstring target = uri != nullptr ? uri : L"";
    record({{"event", "navigate"}, {"uri", utf8(target)}, {"origin", utf8(origin_of(target))}});
    load(target);
    return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR) {
    return unexpected("NavigateToString");
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
    m_navigation_starting.add(handler, token);
    return S_OK;
}

HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
    m_navigation_starting.remove(token);
    return S_OK;
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                   EventRegistrationToken* token) {
    m_process_failed.add(handler, token);
    return S_OK;
}

HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
    m_process_failed.remove(token);
    return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (closed("AddScriptToExecuteOnDocumentCreated")) {
        return closed_error;
    }
    const std::wstring id = std::to_wstring(++m_scripts_added);
    record(
        {{"event", "document_script"}, {"id", utf8(id)}, {"text", utf8(script != nullptr ? script : L"")}});
    if (handler != nullptr) {
        later(
            [done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler),
             id] { done->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) {
    return unexpected("RemoveScriptToExecuteOnDocumentCreated");
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!on_ui_thread("ExecuteScript")) {
        return RPC_E_WRONG_THREAD;
    }
    if (closed("ExecuteScript")) {
        return closed_error;
    }
    scenario_script(script != nullptr ? script : L"");
    if (handler != nullptr) {
        // The scripts the page protocol runs answer nothing.
        later([done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler)] {
            done->Invoke(S_OK, L"null");
        });
    }
    return S_OK;
}

HRESULT WebView::Reload() {
    if (closed("Reload")) {
        return closed_error;
    }
    record({{"event", "reload"}, {"uri", utf8(m_source)}});
    load(m_source);
    return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    m_web_message_received.add(handler, token);
    return S_OK;
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    m_web_message_received.remove(token);
    return S_OK;
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    m_new_window_requested.add(handler, token);
    return S_OK;
}

HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    m_new_window_requested.remove(token);
    return S_OK;
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    m_web_resource_requested.add(handler, token);
    return S_OK;
}

HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    m_web_resource_requested.remove(token);
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const std::wstring filter = uri != nullptr ? uri : L"";
    record({{"event", "filter"}, {"uri", utf8(filter)}, {"context", static_cast<int>(context)}});
    m_filters.push_back(filter);
    return S_OK;
}

// The slots the shell declares only for the order of the ones it calls.
#define VARN_FAKE_UNUSED(Method, ...)                                                                        \
    HRESULT WebView::Method(__VA_ARGS__) {                                                                   \
        return unexpected(#Method);                                                                          \
    }
VARN_FAKE_UNUSED(add_ContentLoading, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_ContentLoading, EventRegistrationToken)
VARN_FAKE_UNUSED(add_SourceChanged, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_SourceChanged, EventRegistrationToken)
VARN_FAKE_UNUSED(add_HistoryChanged, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_HistoryChanged, EventRegistrationToken)
VARN_FAKE_UNUSED(add_NavigationCompleted, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_NavigationCompleted, EventRegistrationToken)
VARN_FAKE_UNUSED(add_FrameNavigationStarting, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_FrameNavigationStarting, EventRegistrationToken)
VARN_FAKE_UNUSED(add_FrameNavigationCompleted, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_FrameNavigationCompleted, EventRegistrationToken)
VARN_FAKE_UNUSED(add_ScriptDialogOpening, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_ScriptDialogOpening, EventRegistrationToken)
VARN_FAKE_UNUSED(add_PermissionRequested, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_PermissionRequested, EventRegistrationToken)
VARN_FAKE_UNUSED(CapturePreview, int, IStream*, Unused)
VARN_FAKE_UNUSED(PostWebMessageAsJson, LPCWSTR)
VARN_FAKE_UNUSED(PostWebMessageAsString, LPCWSTR)
VARN_FAKE_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, Unused)
VARN_FAKE_UNUSED(get_BrowserProcessId, UINT32*)
VARN_FAKE_UNUSED(get_CanGoBack, BOOL*)
VARN_FAKE_UNUSED(get_CanGoForward, BOOL*)
VARN_FAKE_UNUSED(GoBack)
VARN_FAKE_UNUSED(GoForward)
VARN_FAKE_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, Unused*)
VARN_FAKE_UNUSED(Stop)
VARN_FAKE_UNUSED(add_DocumentTitleChanged, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_DocumentTitleChanged, EventRegistrationToken)
VARN_FAKE_UNUSED(get_DocumentTitle, LPWSTR*)
VARN_FAKE_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
VARN_FAKE_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
VARN_FAKE_UNUSED(OpenDevToolsWindow)
VARN_FAKE_UNUSED(add_ContainsFullScreenElementChanged, Unused, EventRegistrationToken*)
VARN_FAKE_UNUSED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
VARN_FAKE_UNUSED(get_ContainsFullScreenElement, BOOL*)
#undef VARN_FAKE_UNUSED

} // namespace fake_webview2
