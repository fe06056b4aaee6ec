#include "base/strict_json.h"

#include "base/utf8.h"

#include <set>
#include <vector>

namespace varn {

namespace {

// Thrown from the parser callback to stop at the first breach of a rule nlohmann does not enforce.
struct StrictRuleBroken {
    JsonRefusal refusal;
};

std::unexpected<JsonRefusal> syntax_error(std::string reason) {
    return std::unexpected(JsonRefusal{JsonRule::Syntax, std::move(reason)});
}

bool starts_with_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

} // namespace

std::string dump_ascii(const Json& value) {
    return value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::expected<Json, JsonRefusal> parse_strict_json(std::string_view text, DuplicateMembers duplicates) {
    // nlohmann skips a byte-order mark silently; JSON does not allow one.
    if (starts_with_bom(text)) {
        return syntax_error("expected value at line 1 column 1");
    }
    // nlohmann also takes a NUL byte for the end of the text and ignores whatever follows it; JSON
    // has no place for one outside an escape.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return syntax_error("unexpected NUL byte at offset " + std::to_string(nul));
    }
    // One set of member names per open container (arrays get an unused set, which keeps the
    // stack aligned with the nesting).
    std::vector<std::set<std::string>> seen_keys;
    auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) -> bool {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            seen_keys.emplace_back();
            if (seen_keys.size() > static_cast<std::size_t>(max_json_depth)) {
                throw StrictRuleBroken{{JsonRule::TooDeep, "recursion limit exceeded"}};
            }
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            seen_keys.pop_back();
            break;
        case Json::parse_event_t::key: {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!seen_keys.back().insert(key).second && duplicates == DuplicateMembers::Refuse) {
                throw StrictRuleBroken{{JsonRule::RepeatedMember, "duplicate field `" + key + "`"}};
            }
            break;
        }
        case Json::parse_event_t::value:
            break;
        }
        return true;
    };
    try {
        return Json::parse(text, callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (StrictRuleBroken& broken) {
        return std::unexpected(std::move(broken.refusal));
    } catch (const Json::exception& error) {
        // The library's reason quotes the bytes it read last, which need not be text.
        return syntax_error(utf8_lossy(error.what()));
    }
}

const Json& member(const Json& value, std::string_view key) {
    static const Json absent;
    if (!value.is_object())
        return absent;
    const auto found = value.find(key);
    return found == value.end() ? absent : *found;
}

std::string text_or(const Json& value, std::string fallback) {
    return value.is_string() ? value.get<std::string>() : std::move(fallback);
}

std::string json_type_name(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() < 0 ? "a negative integer" : "an integer";
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a floating point number";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    default:
        return "an unsupported value";
    }
}

namespace {

std::string wrong_type(const Json& value, std::string_view expected, std::string_view key) {
    return "invalid type: " + json_type_name(value) + ", expected " + std::string(expected) + " at `" +
           std::string(key) + "`";
}

} // namespace

std::expected<ObjectReader, std::string> ObjectReader::of(const Json& value) {
    if (!value.is_object()) {
        return std::unexpected("invalid type: " + json_type_name(value) + ", expected an object");
    }
    return ObjectReader(value);
}

const Json* ObjectReader::find(std::string_view key) const {
    auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &*it;
}

const Json* ObjectReader::nullable(std::string_view key) const {
    const Json* member = find(key);
    return member == nullptr || member->is_null() ? nullptr : member;
}

std::expected<std::string, std::string> ObjectReader::required_string(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr) {
        return std::unexpected("missing field `" + std::string(key) + "`");
    }
    if (!member->is_string()) {
        return std::unexpected(wrong_type(*member, "a string", key));
    }
    return member->get<std::string>();
}

std::expected<std::string, std::string> ObjectReader::optional_string(std::string_view key,
                                                                      std::string fallback) const {
    const Json* member = find(key);
    if (member == nullptr) {
        return fallback;
    }
    if (!member->is_string()) {
        return std::unexpected(wrong_type(*member, "a string", key));
    }
    return member->get<std::string>();
}

std::expected<std::uint64_t, std::string> ObjectReader::optional_u64(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr) {
        return 0;
    }
    if (member->is_number_unsigned()) {
        return member->get<std::uint64_t>();
    }
    if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(member->get<std::int64_t>());
    }
    return std::unexpected(wrong_type(*member, "an unsigned 64-bit integer", key));
}

std::expected<bool, std::string> ObjectReader::optional_bool(std::string_view key, bool fallback) const {
    const Json* member = find(key);
    if (member == nullptr) {
        return fallback;
    }
    if (!member->is_boolean()) {
        return std::unexpected(wrong_type(*member, "a boolean", key));
    }
    return member->get<bool>();
}

} // namespace varn
