#pragma once

#include "base/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// Nesting deeper than this many arrays or objects is refused.
inline constexpr int max_json_depth = 128;

/// What a member given twice in one object means: a decoding failure (records), or that the later
/// one counts (the "error" member of a failure body).
enum class DuplicateMembers { Refuse, LaterCounts };

/// Which of the strict decoder's rules a text broke.
enum class JsonRule {
    Syntax,         ///< not one JSON document of valid UTF-8 (a mark, NUL or comment included)
    RepeatedMember, ///< a member given twice in one object
    TooDeep,        ///< nested deeper than `max_json_depth`
};

/// Why the strict decoder refused a text: the rule, and a short reason in the decoder's own words
/// (which quotes what it read last, made UTF-8).
struct JsonRefusal {
    JsonRule rule = JsonRule::Syntax;
    std::string reason;
};

/// The one strict JSON decoder: exactly one document with only JSON white space around it, valid
/// UTF-8, no member given twice in an object (unless `duplicates` says otherwise), at most
/// `max_json_depth` levels of nesting.
[[nodiscard]] std::expected<Json, JsonRefusal>
parse_strict_json(std::string_view text, DuplicateMembers duplicates = DuplicateMembers::Refuse);

/// Reads typed members of a decoded object by the records' rules: unknown members are ignored, a
/// present member must have the member's type (null only where a reader says so). Errors are
/// reasons such as "missing field `email`" or "invalid type: null, expected a string at `size`".
class ObjectReader {
  public:
    /// Fails unless `value` is an object.
    [[nodiscard]] static std::expected<ObjectReader, std::string> of(const Json& value);

    [[nodiscard]] std::expected<std::string, std::string> required_string(std::string_view key) const;
    /// Absent gives `fallback`; null fails.
    [[nodiscard]] std::expected<std::string, std::string> optional_string(std::string_view key,
                                                                          std::string fallback = {}) const;
    /// Absent gives 0; null, negative, fractional or out-of-range fails.
    [[nodiscard]] std::expected<std::uint64_t, std::string> optional_u64(std::string_view key) const;
    /// Absent gives `fallback`; null fails.
    [[nodiscard]] std::expected<bool, std::string> optional_bool(std::string_view key,
                                                                 bool fallback = false) const;
    /// The member as it is, or nullptr when absent or null (for members that are nullable).
    [[nodiscard]] const Json* nullable(std::string_view key) const;
    /// The member as it is, or nullptr when absent (null stays a null value).
    [[nodiscard]] const Json* find(std::string_view key) const;

  private:
    explicit ObjectReader(const Json& object) : m_object(&object) {}
    const Json* m_object;
};

/// Describes a JSON value's type the way decoding errors name it ("null", "a string", ...).
std::string json_type_name(const Json& value);

/// The member `key` of `value`, or null when `value` is no object or has no such member: a read of
/// JSON that came from outside, which may lack anything.
const Json& member(const Json& value, std::string_view key);

/// `value`'s text when it is a string, else `fallback`: the other half of reading outside JSON.
std::string text_or(const Json& value, std::string fallback);

} // namespace varn
