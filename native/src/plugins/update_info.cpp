/*
 * Converts the hub's release record between JSON and UpdateInfo, and decides whether a published
 * version is newer than the running one. Decoding stops at the first member the reader rejects, so
 * a caller gets a full record or an error. Comparison goes through parse_version, so text with no
 * readable number becomes 0.0.0 and is never newer.
 */
#include "plugins/update_info.h"

#include "base/identity.h"
#include "base/strict_json.h"

#include <charconv>

namespace varn {

std::expected<UpdateInfo, std::string> decode_update_info(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    UpdateInfo info;
    for (auto [key, target] :
         {std::pair{"version", &info.version}, std::pair{"notes", &info.notes},
          std::pair{"download_url", &info.download_url}, std::pair{"sha256", &info.sha256},
          std::pair{"published_at", &info.published_at}}) {
        auto text = reader->required_string(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    return info;
}

Json to_json(const UpdateInfo& info) {
    Json object = Json::object();
    object["version"] = info.version;
    object["notes"] = info.notes;
    object["download_url"] = info.download_url;
    object["sha256"] = info.sha256;
    object["published_at"] = info.published_at;
    return object;
}

namespace {

std::uint64_t version_part(std::string_view text) {
    // from_chars rejects a plus sign, so one is removed first: "+7" gives 7, while "++7" gives 0.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    // from_chars takes no sign and no white space, and reports overflow: all of these count as 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, so "3-beta" counts as 0, not 3.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

// The text before the first dot; `rest` keeps what follows it (nothing when there is no dot).
std::string_view take_part(std::string_view& rest, bool& more) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    more = dot != std::string_view::npos;
    // From "1.4.2" the first call returns "1" and leaves "4.2".
    rest = more ? rest.substr(dot + 1) : std::string_view();
    return part;
}

} // namespace

VersionTriple parse_version(std::string_view text) {
    while (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    bool more = true;
    VersionTriple triple;
    triple.major = version_part(take_part(text, more));
    if (more)
        triple.minor = version_part(take_part(text, more));
    if (more)
        triple.patch = version_part(text); // everything after the second dot, dots included
    return triple;
}

// Parts compare as numbers, so 1.10.0 is newer than 1.9.0; equal versions are not newer.
bool is_newer_than_running(std::string_view published_version) {
    return parse_version(published_version) > parse_version(identity::version);
}

} // namespace varn
