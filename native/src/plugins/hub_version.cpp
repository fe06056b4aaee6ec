#include "plugins/hub_version.h"

#include "base/identity.h"

#include <charconv>

namespace varn {

namespace {

std::uint64_t version_part(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    // from_chars takes no sign and no white space, and reports overflow: all of these count as 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

bool is_newer(std::string_view published_version, std::string_view running_version) {
    return parse_version(published_version) > parse_version(running_version);
}

bool is_newer_than_running(std::string_view published_version) {
    return is_newer(published_version, identity::version);
}

} // namespace varn
