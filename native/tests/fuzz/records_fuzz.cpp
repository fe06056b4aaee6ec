// libFuzzer target for the service's answers. The input is a response body: it goes through the
// strict JSON decoder and then through the decoders of the catalogue, the login and the update
// answers, as the client reads them. The decoder must refuse what it promises to refuse, and what
// it accepts must survive being written and read again. Each record decoder must accept exactly
// what the records' rules allow (a model of those rules is written out below, independently of
// the decoders), and its record must hold the answer's values and be read back unchanged from
// its own writer.

#include "base/identity.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "plugins/hub_version.h"
#include "service/hub_client.h"
#include "service/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

using namespace varn;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        __builtin_trap();
    }
}

// Whether arrays and objects nest more than `levels` deep; the walk goes no deeper than that.
bool nests_deeper_than(const Json& value, int levels) {
    if (!value.is_structured()) {
        return false;
    }
    if (levels == 0) {
        return true;
    }
    return std::ranges::any_of(value,
                               [&](const Json& child) { return nests_deeper_than(child, levels - 1); });
}

std::size_t members_in(const Json& value) {
    std::size_t count = value.is_object() ? value.size() : 0;
    if (value.is_structured()) {
        for (const auto& child : value) {
            count += members_in(child);
        }
    }
    return count;
}

// Every member name in the text, repeats included, counted while nothing is kept.
std::size_t member_names_in(std::string_view text) {
    std::size_t count = 0;
    const auto counter = [&](int, Json::parse_event_t event, Json&) {
        count += event == Json::parse_event_t::key ? 1 : 0;
        return false;
    };
    static_cast<void>(Json::parse(text, counter, /*allow_exceptions=*/false));
    return count;
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check_strict_decoder(std::string_view text) {
    const auto refusing = parse_strict_json(text);
    const auto tolerant = parse_strict_json(text, DuplicateMembers::LaterCounts);
    for (const auto* outcome : {&refusing, &tolerant}) {
        if (!*outcome) {
            require(!outcome->error().reason.empty(), "a refusal gives a reason");
            require(is_valid_utf8(outcome->error().reason), "a refusal's reason is UTF-8 text");
        }
    }
    if (!tolerant) {
        require(!refusing, "what is refused with later members counting is refused anyway");
        return;
    }
    require(is_valid_utf8(text), "accepted text is valid UTF-8");
    require(!text.starts_with("\xEF\xBB\xBF"), "accepted text has no byte-order mark");
    require(!nests_deeper_than(*tolerant, max_json_depth), "accepted text nests at most 128 levels");
    const bool repeats = member_names_in(text) != members_in(*tolerant);
    if (refusing) {
        require(!repeats, "accepted text gives no member twice");
        require(*refusing == *tolerant, "both modes read a text without repeats alike");
    } else {
        require(repeats && refusing.error().rule == JsonRule::RepeatedMember,
                "only a repeated member separates the two modes");
    }
    // What was accepted is written and read again unchanged, both as UTF-8 and as ASCII.
    for (const std::string& written : {dump_compact(*tolerant), dump_ascii(*tolerant)}) {
        const auto again = parse_strict_json(written);
        require(again && *again == *tolerant, "an accepted document reads back unchanged");
    }
    require(is_ascii(dump_ascii(*tolerant)), "the ASCII writer writes ASCII");
}

// The records' rules, written out: absent members take their default, a present one must have
// the member's type, and null counts only where a member is nullable.
bool is_absent_or(const Json& object, const char* key, bool (Json::*has_type)() const noexcept) {
    const auto member = object.find(key);
    return member == object.end() || ((*member).*has_type)();
}

bool is_string_member(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string();
}

const std::string& text_of(const Json& object, const char* key) {
    return object[key].get_ref<const std::string&>();
}

std::string text_or_empty(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member == object.end() ? std::string() : member->get<std::string>();
}

bool follows_account_rules(const Json& value) {
    return value.is_object() && is_string_member(value, "email") &&
           is_absent_or(value, "display_name", &Json::is_string);
}

bool follows_latest_rules(const Json& value) {
    if (!value.is_object() || !is_string_member(value, "version")) {
        return false;
    }
    const auto size = value.find("size");
    if (size != value.end() && !size->is_number_unsigned() &&
        !(size->is_number_integer() && size->get<std::int64_t>() >= 0)) {
        return false;
    }
    return std::ranges::all_of(
        std::initializer_list<const char*>{"sha256", "release_notes", "min_os", "download_url"},
        [&](const char* key) { return is_absent_or(value, key, &Json::is_string); });
}

bool follows_plugin_rules(const Json& value) {
    if (!value.is_object() || !is_string_member(value, "slug") || !is_string_member(value, "name") ||
        !is_string_member(value, "product") || !is_absent_or(value, "is_free", &Json::is_boolean)) {
        return false;
    }
    const auto latest = value.find("latest");
    return latest == value.end() || latest->is_null() || follows_latest_rules(*latest);
}

bool follows_catalog_rules(const Json& value) {
    if (!value.is_object() || !value.contains("account") || !follows_account_rules(value["account"])) {
        return false;
    }
    const auto plugins = value.find("plugins");
    return plugins != value.end() && plugins->is_array() &&
           std::ranges::all_of(*plugins, follows_plugin_rules);
}

// What the writer of a record read from `value` must write: every member of the record, in order,
// with the answer's value or the default.
Json expected_latest(const Json& value) {
    Json out = Json::object();
    out["version"] = value["version"];
    const auto size = value.find("size");
    out["size"] = size == value.end() ? 0 : size->get<std::uint64_t>();
    for (const char* key : {"sha256", "release_notes", "min_os", "download_url"}) {
        out[key] = text_or_empty(value, key);
    }
    return out;
}

Json expected_plugin(const Json& value) {
    Json out = Json::object();
    for (const char* key : {"slug", "name", "product"}) {
        out[key] = value[key];
    }
    const auto latest = value.find("latest");
    out["latest"] = latest == value.end() || latest->is_null() ? Json(nullptr) : expected_latest(*latest);
    const auto is_free = value.find("is_free");
    out["is_free"] = is_free != value.end() && is_free->get<bool>();
    return out;
}

template <typename Record>
std::expected<Record, HubFailure> decode_answer(std::string_view body,
                                                std::expected<Record, std::string> (*decode)(const Json&)) {
    HubResponse response;
    response.status = 200;
    response.body.append(body.data(), body.size());
    return decode_success(response, std::function<std::expected<Record, std::string>(const Json&)>(decode));
}

void check_catalog(std::string_view body, const std::expected<Json, JsonRefusal>& value) {
    const auto catalog = decode_answer(body, decode_catalog_resp);
    const bool allowed = value && follows_catalog_rules(*value);
    require(catalog.has_value() == allowed, "the catalogue decoder accepts exactly what the rules allow");
    if (!catalog) {
        require(catalog.error().text == decoding_error_text &&
                    catalog.error().kind == HubFailureKind::BadAnswer,
                "a catalogue that cannot be read says so");
        return;
    }
    const Json& account = (*value)["account"];
    require(catalog->account.email == text_of(account, "email") &&
                catalog->account.display_name == text_or_empty(account, "display_name"),
            "the account holds the answer's values");
    const Json& plugins = (*value)["plugins"];
    require(catalog->plugins.size() == plugins.size(), "every plugin of the answer is kept, in order");
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        const Json written = to_json(catalog->plugins[i]);
        require(written == expected_plugin(plugins[i]), "a plugin is written with the answer's values");
        const auto again = decode_plugin(written);
        require(again && to_json(*again) == written, "a written plugin reads back unchanged");
    }
    const auto account_again = decode_account(to_json(catalog->account));
    require(account_again && to_json(*account_again) == to_json(catalog->account),
            "a written account reads back unchanged");
}

void check_login(std::string_view body, const std::expected<Json, JsonRefusal>& value) {
    const auto login = decode_answer(body, decode_login_resp);
    const bool allowed =
        value && value->is_object() && is_string_member(*value, "token") && follows_account_rules(*value);
    require(login.has_value() == allowed, "the login decoder accepts exactly what the rules allow");
    if (login) {
        require(login->token == text_of(*value, "token") && login->email == text_of(*value, "email") &&
                    login->display_name == text_or_empty(*value, "display_name"),
                "the login answer holds the answer's values");
    }
}

void check_update(std::string_view body, const std::expected<Json, JsonRefusal>& value) {
    constexpr const char* members[] = {"version", "notes", "download_url", "sha256", "published_at"};
    const auto update = decode_answer(body, decode_update_info);
    const bool allowed = value && value->is_object() && std::ranges::all_of(members, [&](const char* key) {
                             return is_string_member(*value, key);
                         });
    require(update.has_value() == allowed, "the update decoder accepts exactly what the rules allow");
    if (!update) {
        return;
    }
    Json expected = Json::object();
    for (const char* key : members) {
        expected[key] = (*value)[key];
    }
    const Json written = to_json(*update);
    require(written == expected, "the update is written as its five members with the answer's values");
    const auto again = decode_update_info(written);
    require(again && to_json(*again) == written, "a written update reads back unchanged");
    // The update check compares the published version with the running one.
    require(!(is_newer(update->version, identity::version) && is_newer(identity::version, update->version)),
            "two versions are never each newer than the other");
    require(parse_version("v" + update->version) == parse_version(update->version),
            "a leading \"v\" does not change a version");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    check_strict_decoder(body);
    const auto value = parse_strict_json(body);
    check_catalog(body, value);
    check_login(body, value);
    check_update(body, value);
    return 0;
}
