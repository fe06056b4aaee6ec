// Checks the shell's own WebView2 declarations (shell/windows/webview2.h) against the ABI's facts
// (webview2_abi_facts.txt): each interface's IID and base, the vtable slot of each method declared
// and that the declared methods are the ABI's from the first slot up to the last one declared, with
// none left out and none added; the enum values and the structs' members. Reading webview2.h's text
// as well makes sure the table below names everything the header declares. Says what disagrees,
// one line each, and exits 1 then.
//
//   webview2_abi_check.exe FACTS_FILE WEBVIEW2_H

#include "shell/windows/webview2.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

struct Method {
    std::string name;
    std::size_t slot;
    bool is_virtual;
};

struct Interface {
    std::string name;
    std::string base;
    IID iid;
    std::vector<Method> methods;
};

// With GCC's (Itanium) C++ ABI, a pointer to a virtual member function holds 1 + the method's
// byte offset in the vtable, then the adjustment of `this`.
template <class Member> Method method_of(const char* name, Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    const bool is_virtual = (words[0] & 1) != 0;
    return {name, is_virtual ? (words[0] - 1) / sizeof(void*) : 0, is_virtual};
}

template <class Declared, class Base>
Interface interface_of(const char* name, const char* base, std::vector<Method> methods) {
    static_assert(std::is_base_of_v<Base, Declared>);
    return {name, base, Declared::iid, std::move(methods)};
}

#define VARN_METHOD(Name) method_of(#Name, &Self::Name)
#define VARN_INTERFACE(Name, Base, ...)                                                                      \
    [] {                                                                                                     \
        using Self = Name;                                                                                   \
        return interface_of<Self, Base>(#Name, #Base, {__VA_ARGS__});                                        \
    }()

// Every interface of webview2.h with every method it declares.
std::vector<Interface> declared_interfaces() {
    return {
        VARN_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown,
                       VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown,
                       VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown,
                       VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown, VARN_METHOD(get_Uri),
                       VARN_METHOD(get_IsUserInitiated), VARN_METHOD(get_IsRedirected),
                       VARN_METHOD(get_RequestHeaders), VARN_METHOD(get_Cancel), VARN_METHOD(put_Cancel)),
        VARN_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown, VARN_METHOD(get_Uri),
                       VARN_METHOD(put_NewWindow), VARN_METHOD(get_NewWindow), VARN_METHOD(put_Handled)),
        VARN_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown, VARN_METHOD(get_Uri)),
        VARN_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown, ),
        VARN_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown, VARN_METHOD(get_Request),
                       VARN_METHOD(get_Response), VARN_METHOD(put_Response)),
        VARN_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown, VARN_METHOD(get_Source),
                       VARN_METHOD(get_WebMessageAsJson), VARN_METHOD(TryGetWebMessageAsString)),
        VARN_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown, VARN_METHOD(get_ProcessFailedKind)),
        VARN_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown, VARN_METHOD(Invoke)),
        VARN_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown, VARN_METHOD(get_AdditionalBrowserArguments),
                       VARN_METHOD(put_AdditionalBrowserArguments), VARN_METHOD(get_Language),
                       VARN_METHOD(put_Language), VARN_METHOD(get_TargetCompatibleBrowserVersion),
                       VARN_METHOD(put_TargetCompatibleBrowserVersion),
                       VARN_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount),
                       VARN_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount)),
        VARN_INTERFACE(ICoreWebView2Environment, IUnknown, VARN_METHOD(CreateCoreWebView2Controller),
                       VARN_METHOD(CreateWebResourceResponse)),
        VARN_INTERFACE(ICoreWebView2Settings, IUnknown, VARN_METHOD(get_IsScriptEnabled),
                       VARN_METHOD(put_IsScriptEnabled), VARN_METHOD(get_IsWebMessageEnabled),
                       VARN_METHOD(put_IsWebMessageEnabled), VARN_METHOD(get_AreDefaultScriptDialogsEnabled),
                       VARN_METHOD(put_AreDefaultScriptDialogsEnabled), VARN_METHOD(get_IsStatusBarEnabled),
                       VARN_METHOD(put_IsStatusBarEnabled), VARN_METHOD(get_AreDevToolsEnabled),
                       VARN_METHOD(put_AreDevToolsEnabled), VARN_METHOD(get_AreDefaultContextMenusEnabled),
                       VARN_METHOD(put_AreDefaultContextMenusEnabled), VARN_METHOD(get_AreHostObjectsAllowed),
                       VARN_METHOD(put_AreHostObjectsAllowed), VARN_METHOD(get_IsZoomControlEnabled),
                       VARN_METHOD(put_IsZoomControlEnabled), VARN_METHOD(get_IsBuiltInErrorPageEnabled),
                       VARN_METHOD(put_IsBuiltInErrorPageEnabled)),
        VARN_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings, VARN_METHOD(get_UserAgent),
                       VARN_METHOD(put_UserAgent)),
        VARN_INTERFACE(ICoreWebView2Settings3, ICoreWebView2Settings2,
                       VARN_METHOD(get_AreBrowserAcceleratorKeysEnabled),
                       VARN_METHOD(put_AreBrowserAcceleratorKeysEnabled)),
        VARN_INTERFACE(
            ICoreWebView2, IUnknown, VARN_METHOD(get_Settings), VARN_METHOD(get_Source),
            VARN_METHOD(Navigate), VARN_METHOD(NavigateToString), VARN_METHOD(add_NavigationStarting),
            VARN_METHOD(remove_NavigationStarting), VARN_METHOD(add_ContentLoading),
            VARN_METHOD(remove_ContentLoading), VARN_METHOD(add_SourceChanged),
            VARN_METHOD(remove_SourceChanged), VARN_METHOD(add_HistoryChanged),
            VARN_METHOD(remove_HistoryChanged), VARN_METHOD(add_NavigationCompleted),
            VARN_METHOD(remove_NavigationCompleted), VARN_METHOD(add_FrameNavigationStarting),
            VARN_METHOD(remove_FrameNavigationStarting), VARN_METHOD(add_FrameNavigationCompleted),
            VARN_METHOD(remove_FrameNavigationCompleted), VARN_METHOD(add_ScriptDialogOpening),
            VARN_METHOD(remove_ScriptDialogOpening), VARN_METHOD(add_PermissionRequested),
            VARN_METHOD(remove_PermissionRequested), VARN_METHOD(add_ProcessFailed),
            VARN_METHOD(remove_ProcessFailed), VARN_METHOD(AddScriptToExecuteOnDocumentCreated),
            VARN_METHOD(RemoveScriptToExecuteOnDocumentCreated), VARN_METHOD(ExecuteScript),
            VARN_METHOD(CapturePreview), VARN_METHOD(Reload), VARN_METHOD(PostWebMessageAsJson),
            VARN_METHOD(PostWebMessageAsString), VARN_METHOD(add_WebMessageReceived),
            VARN_METHOD(remove_WebMessageReceived), VARN_METHOD(CallDevToolsProtocolMethod),
            VARN_METHOD(get_BrowserProcessId), VARN_METHOD(get_CanGoBack), VARN_METHOD(get_CanGoForward),
            VARN_METHOD(GoBack), VARN_METHOD(GoForward), VARN_METHOD(GetDevToolsProtocolEventReceiver),
            VARN_METHOD(Stop), VARN_METHOD(add_NewWindowRequested), VARN_METHOD(remove_NewWindowRequested),
            VARN_METHOD(add_DocumentTitleChanged), VARN_METHOD(remove_DocumentTitleChanged),
            VARN_METHOD(get_DocumentTitle), VARN_METHOD(AddHostObjectToScript),
            VARN_METHOD(RemoveHostObjectFromScript), VARN_METHOD(OpenDevToolsWindow),
            VARN_METHOD(add_ContainsFullScreenElementChanged),
            VARN_METHOD(remove_ContainsFullScreenElementChanged), VARN_METHOD(get_ContainsFullScreenElement),
            VARN_METHOD(add_WebResourceRequested), VARN_METHOD(remove_WebResourceRequested),
            VARN_METHOD(AddWebResourceRequestedFilter)),
        VARN_INTERFACE(ICoreWebView2Controller, IUnknown, VARN_METHOD(get_IsVisible),
                       VARN_METHOD(put_IsVisible), VARN_METHOD(get_Bounds), VARN_METHOD(put_Bounds),
                       VARN_METHOD(get_ZoomFactor), VARN_METHOD(put_ZoomFactor),
                       VARN_METHOD(add_ZoomFactorChanged), VARN_METHOD(remove_ZoomFactorChanged),
                       VARN_METHOD(SetBoundsAndZoomFactor), VARN_METHOD(MoveFocus),
                       VARN_METHOD(add_MoveFocusRequested), VARN_METHOD(remove_MoveFocusRequested),
                       VARN_METHOD(add_GotFocus), VARN_METHOD(remove_GotFocus), VARN_METHOD(add_LostFocus),
                       VARN_METHOD(remove_LostFocus), VARN_METHOD(add_AcceleratorKeyPressed),
                       VARN_METHOD(remove_AcceleratorKeyPressed), VARN_METHOD(get_ParentWindow),
                       VARN_METHOD(put_ParentWindow), VARN_METHOD(NotifyParentWindowPositionChanged),
                       VARN_METHOD(Close), VARN_METHOD(get_CoreWebView2)),
        VARN_INTERFACE(ICoreWebView2Controller2, ICoreWebView2Controller,
                       VARN_METHOD(get_DefaultBackgroundColor), VARN_METHOD(put_DefaultBackgroundColor)),
    };
}

#undef VARN_INTERFACE
#undef VARN_METHOD

struct EnumValue {
    std::string name;
    long long value;
};

#define VARN_ENUM(Name)                                                                                      \
    EnumValue {                                                                                              \
#Name, static_cast < long long>(Name)                                                                \
    }

std::vector<EnumValue> declared_enum_values() {
    return {
        VARN_ENUM(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        VARN_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED),
        VARN_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED),
        VARN_ENUM(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE),
        VARN_ENUM(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
    };
}

#undef VARN_ENUM

struct Field {
    std::string name;
    std::size_t offset;
    std::size_t size;
};

struct Struct {
    std::string name;
    std::size_t size;
    std::vector<Field> fields;
};

#define VARN_FIELD(Type, Name)                                                                               \
    Field {                                                                                                  \
#Name, offsetof(Type, Name), sizeof(Type::Name)                                                      \
    }

std::vector<Struct> declared_structs() {
    return {
        {"COREWEBVIEW2_COLOR",
         sizeof(COREWEBVIEW2_COLOR),
         {VARN_FIELD(COREWEBVIEW2_COLOR, A), VARN_FIELD(COREWEBVIEW2_COLOR, R),
          VARN_FIELD(COREWEBVIEW2_COLOR, G), VARN_FIELD(COREWEBVIEW2_COLOR, B)}},
        {"EventRegistrationToken",
         sizeof(EventRegistrationToken),
         {VARN_FIELD(EventRegistrationToken, value)}},
    };
}

#undef VARN_FIELD

// --- The facts file. ---

struct FactInterface {
    std::string iid;
    std::string base;
    std::map<std::size_t, std::string> methods; // by slot
};

struct Facts {
    std::map<std::string, FactInterface> interfaces;
    std::map<std::string, long long> enum_values;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> structs; // member, type
};

Facts read_facts(std::istream& in) {
    Facts facts;
    FactInterface* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string first;
        if (line.empty() || line.starts_with('#') || !(words >> first)) {
            current = nullptr;
            continue;
        }
        if (first == "interface") {
            std::string name;
            FactInterface fact;
            words >> name >> fact.iid >> fact.base;
            current = &(facts.interfaces[name] = fact);
        } else if (first == "enum") {
            std::string name;
            long long value = 0;
            if (words >> name >> value) {
                facts.enum_values[name] = value;
            }
        } else if (first == "struct") {
            std::string name;
            std::string member;
            words >> name;
            auto& members = facts.structs[name];
            while (words >> member) {
                const std::size_t colon = member.find(':');
                members.emplace_back(member.substr(0, colon),
                                     colon == std::string::npos ? "" : member.substr(colon + 1));
            }
        } else if (current != nullptr && std::isdigit(static_cast<unsigned char>(first.front()))) {
            std::string method;
            words >> method;
            current->methods[std::stoul(first)] = method;
        }
    }
    return facts;
}

// --- What webview2.h's text declares, to find anything the tables above leave out. ---

struct HeaderText {
    std::vector<std::pair<std::string, std::vector<std::string>>> interfaces; // name, method names
    std::map<std::string, std::string> bases;
    std::vector<std::string> enum_values;
    std::vector<std::pair<std::string, std::vector<std::string>>> structs; // name, member names
};

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The name that starts at `at` (after any blanks); `at` moves past it.
std::string name_at(const std::string& text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && is_name_char(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

// Each name that follows `word` in `text`.
std::vector<std::string> names_after(const std::string& text, std::string_view word) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        at += word.size();
        found.push_back(name_at(text, at));
    }
    return found;
}

// The text is read by hand, not with std::regex, whose matcher recurses once per character and
// overflows the stack on a long declaration.
HeaderText read_header(std::istream& in) {
    const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
    HeaderText header;
    for (std::size_t at = text.find("\nstruct "); at != std::string::npos; at = text.find("\nstruct ", at)) {
        at += 8;
        const std::string name = name_at(text, at);
        std::string base;
        const std::size_t open = text.find_first_of(";{", at);
        if (open == std::string::npos || text[open] == ';') {
            continue; // only declared here
        }
        const std::size_t colon = text.find(':', at);
        if (colon < open) {
            std::size_t after = colon + 1;
            base = name_at(text, after);
        }
        const std::size_t close = text.find("\n};", open);
        const std::string body = text.substr(open + 1, close - open - 1);
        if (!base.empty()) {
            header.interfaces.push_back({name, names_after(body, "STDMETHODCALLTYPE")});
            header.bases[name] = base;
            continue;
        }
        std::vector<std::string> members;
        for (std::size_t end = body.find(';'); end != std::string::npos; end = body.find(';', end + 1)) {
            std::size_t start = end;
            while (start > 0 && is_name_char(body[start - 1])) {
                --start;
            }
            members.push_back(body.substr(start, end - start));
        }
        header.structs.push_back({name, members});
    }
    for (std::size_t at = text.find("COREWEBVIEW2_"); at != std::string::npos;
         at = text.find("COREWEBVIEW2_", at)) {
        if (at > 0 && is_name_char(text[at - 1])) {
            at += 1;
            continue;
        }
        const std::string name = name_at(text, at);
        std::size_t after = at;
        while (after < text.size() && text[after] == ' ') {
            ++after;
        }
        if (after < text.size() && text[after] == '=') {
            header.enum_values.push_back(name);
        }
    }
    return header;
}

// --- The comparison. ---

class Report {
  public:
    void fail(const std::string& text) {
        std::printf("FAIL: %s\n", text.c_str());
        ++m_failures;
    }
    void note(const std::string& text) { std::printf("note: %s\n", text.c_str()); }
    int failures() const { return m_failures; }

  private:
    int m_failures = 0;
};

std::string iid_text(const IID& iid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

std::string names(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& name : list) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

// Where two lists of names first differ: "method N is X, against Y".
std::string first_difference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                             const char* noun = "method") {
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) {
        ++at;
    }
    const auto name = [at](const std::vector<std::string>& list) {
        return at < list.size() ? list[at] : std::string("nothing");
    };
    return std::string(noun) + " " + std::to_string(at + 1) + " is " + name(ours) + ", against " +
           name(theirs);
}

void check_interface(const Interface& declared, const Facts& facts, Report& report) {
    const auto found = facts.interfaces.find(declared.name);
    if (found == facts.interfaces.end()) {
        report.fail(declared.name + " is not in the facts");
        return;
    }
    const FactInterface& fact = found->second;
    if (iid_text(declared.iid) != fact.iid) {
        report.fail(declared.name + ": IID " + iid_text(declared.iid) + ", the ABI's is " + fact.iid);
    }
    if (declared.base != fact.base) {
        report.fail(declared.name + ": derives from " + declared.base + ", the ABI's from " + fact.base);
    }
    std::map<std::string, std::size_t> fact_slots;
    for (const auto& [slot, name] : fact.methods) {
        fact_slots[name] = slot;
    }
    std::size_t last = 0;
    std::vector<std::string> declared_order;
    for (const Method& method : declared.methods) {
        const std::string what = declared.name + "::" + method.name;
        if (!method.is_virtual) {
            report.fail(what + " is not virtual");
            continue;
        }
        const auto slot = fact_slots.find(method.name);
        if (slot == fact_slots.end()) {
            report.fail(what + " (slot " + std::to_string(method.slot) + ") is not a method of the ABI's " +
                        declared.name);
        } else if (slot->second != method.slot) {
            report.fail(what + " is in slot " + std::to_string(method.slot) + ", the ABI's is slot " +
                        std::to_string(slot->second));
        }
        last = std::max(last, method.slot);
        declared_order.push_back(method.name);
    }
    // The declared methods, in slot order, must be the ABI's from its first slot up to the last one
    // declared: a method left out would shift every slot after it.
    std::vector<std::string> expected;
    for (const auto& [slot, name] : fact.methods) {
        if (slot <= last) {
            expected.push_back(name);
        }
    }
    if (!declared.methods.empty() && declared_order != expected) {
        report.fail(declared.name + " leaves out or adds methods up to slot " + std::to_string(last) +
                    ": its " + first_difference(declared_order, expected) + " in the ABI");
    }
}

// The size of a member type as the facts name it.
std::size_t type_size(const std::string& type) {
    static const std::map<std::string, std::size_t> sizes{
        {"BYTE", 1},  {"UINT8", 1},  {"INT16", 2}, {"UINT16", 2}, {"INT32", 4}, {"UINT32", 4},
        {"INT64", 8}, {"UINT64", 8}, {"BOOL", 4},  {"DWORD", 4},  {"double", 8}};
    const auto found = sizes.find(type);
    return found == sizes.end() ? 0 : found->second;
}

void check_struct(const Struct& declared, const Facts& facts, Report& report) {
    const auto found = facts.structs.find(declared.name);
    if (found == facts.structs.end()) {
        report.fail("struct " + declared.name + " is not in the facts");
        return;
    }
    const auto& members = found->second;
    if (members.size() != declared.fields.size()) {
        report.fail("struct " + declared.name + " has " + std::to_string(declared.fields.size()) +
                    " members, the ABI's " + std::to_string(members.size()));
        return;
    }
    std::size_t offset = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Field& field = declared.fields[i];
        const std::size_t size = type_size(members[i].second);
        offset = size == 0 ? offset : (offset + size - 1) / size * size; // natural alignment
        if (field.name != members[i].first || field.size != size || field.offset != offset) {
            report.fail("struct " + declared.name + " member " + std::to_string(i) + " is " + field.name +
                        " (" + std::to_string(field.size) + " bytes at " + std::to_string(field.offset) +
                        "), the ABI's " + members[i].first + " (" + members[i].second + " at " +
                        std::to_string(offset) + ")");
        }
        offset += size;
    }
}

// Everything webview2.h's text declares must be in the tables, in the same order.
void check_tables_cover_header(const HeaderText& header, const std::vector<Interface>& interfaces,
                               const std::vector<EnumValue>& enum_values, const std::vector<Struct>& structs,
                               Report& report) {
    std::map<std::string, const Interface*> by_name;
    for (const Interface& declared : interfaces) {
        by_name[declared.name] = &declared;
    }
    for (const auto& [name, methods] : header.interfaces) {
        const auto found = by_name.find(name);
        if (found == by_name.end()) {
            report.fail("webview2.h declares " + name + ", which this check's table lacks");
            continue;
        }
        std::vector<std::string> listed;
        for (const Method& method : found->second->methods) {
            listed.push_back(method.name);
        }
        if (listed != methods) {
            report.fail("this check's table must list webview2.h's " + name +
                        " whole and in order: the header's " + first_difference(methods, listed) +
                        " in the table");
        }
        if (header.bases.at(name) != found->second->base) {
            report.fail("webview2.h derives " + name + " from " + header.bases.at(name));
        }
        by_name.erase(found);
    }
    for (const auto& [name, declared] : by_name) {
        report.fail("this check's table lists " + name + ", which webview2.h does not declare");
    }
    std::vector<std::string> listed_values;
    for (const EnumValue& value : enum_values) {
        listed_values.push_back(value.name);
    }
    if (listed_values != header.enum_values) {
        report.fail("webview2.h declares the enum values " + names(header.enum_values) +
                    "; this check lists " + names(listed_values));
    }
    for (const auto& [name, members] : header.structs) {
        const auto found =
            std::find_if(structs.begin(), structs.end(), [&](const Struct& s) { return s.name == name; });
        std::vector<std::string> listed;
        for (const Field& field : found != structs.end() ? found->fields : std::vector<Field>{}) {
            listed.push_back(field.name);
        }
        if (listed != members) {
            report.fail("this check's table must list webview2.h's struct " + name + " whole: the header's " +
                        first_difference(members, listed, "member") + " in the table");
        }
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: webview2_abi_check FACTS_FILE WEBVIEW2_H\n", stderr);
        return 2;
    }
    std::ifstream facts_file{std::filesystem::path(argv[1])};
    std::ifstream header_file{std::filesystem::path(argv[2])};
    if (!facts_file || !header_file) {
        std::fputs("webview2_abi_check: cannot read the facts file or webview2.h\n", stderr);
        return 2;
    }
    const Facts facts = read_facts(facts_file);
    const HeaderText header = read_header(header_file);
    const auto interfaces = declared_interfaces();
    const auto enum_values = declared_enum_values();
    const auto structs = declared_structs();
    Report report;
    if (facts.interfaces.empty()) {
        report.fail("the facts file names no interface");
    }
    check_tables_cover_header(header, interfaces, enum_values, structs, report);
    std::size_t methods = 0;
    for (const Interface& declared : interfaces) {
        check_interface(declared, facts, report);
        methods += declared.methods.size();
    }
    for (const EnumValue& value : enum_values) {
        const auto found = facts.enum_values.find(value.name);
        if (found == facts.enum_values.end()) {
            report.note(value.name + " (" + std::to_string(value.value) +
                        ") is not in the facts, so it is not checked");
        } else if (found->second != value.value) {
            report.fail(value.name + " is " + std::to_string(value.value) + ", the ABI's " +
                        std::to_string(found->second));
        }
    }
    for (const Struct& declared : structs) {
        check_struct(declared, facts, report);
    }
    if (report.failures() > 0) {
        std::printf("webview2.h disagrees with the ABI's facts in %d places\n", report.failures());
        return 1;
    }
    std::printf(
        "webview2.h agrees with the ABI's facts: %zu interfaces, %zu methods, %zu enum values, %zu structs\n",
        interfaces.size(), methods, enum_values.size(), structs.size());
    return 0;
}
