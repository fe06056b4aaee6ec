/*
 * Turns entry names and link targets from an archive into path components relative to the target
 * folder, or into a refusal text that names the entry. An entry name first passes the checks on
 * the whole string and is then split and checked part by part. A link target is walked from the
 * folder that holds the link, and a callback tells wherever the path so far is itself a link, so
 * that the walk can continue from where that one leads.
 */
#include "zip/entry_path.h"

#include "base/utf8.h"
#include "zip/entry_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace varn::zip {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool has_drive_prefix(std::string_view text) {
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':';
}

// Keeps empty parts, so "a//b/" gives "a", "", "b" and "", and callers skip the empty ones. The
// loop runs one step past the last character to close the final part. The views point into the
// text, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Windows opens a device, not a file, for these names, with or without an extension.
bool is_device_name(std::string_view component) {
    static constexpr std::array<std::string_view, 22> devices = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    // The stem ends at the first dot and loses its trailing spaces, so "NUL .tar.gz" becomes "nul"
    // and matches, while "console" does not.
    std::string stem(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    std::ranges::transform(stem, stem.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::ranges::find(devices, stem) != devices.end();
}

std::string refusal(const ZipEntry& entry, const char* reason) {
    return "The entry " + quoted_name(entry) + " " + reason + ".";
}

// The checks on the name as a whole, before it is split.
std::expected<void, std::string> check_whole_name(const ZipEntry& entry) {
    const std::string& name = entry.name;
    if (name.empty()) {
        return std::unexpected(refusal(entry, "has an empty name"));
    }
    if (name.find('\0') != std::string::npos) {
        return std::unexpected(refusal(entry, "has a NUL character in its name"));
    }
    if (!is_valid_utf8(name)) {
        return std::unexpected(refusal(entry, "has a name that is not valid UTF-8"));
    }
    // Comes before the test for a single separator, which would match these names too and give a
    // less exact reason. Reading name[0] further down relies on the empty name having been refused
    // above.
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        return std::unexpected(refusal(entry, "has a network (UNC) path"));
    }
    if (is_separator(name[0])) {
        return std::unexpected(refusal(entry, "has an absolute path"));
    }
    if (has_drive_prefix(name)) {
        return std::unexpected(refusal(entry, "has a drive prefix"));
    }
    return {};
}

// Follows a link's destination one component at a time, as the system would, so that a step
// through another link is taken where that link leads.
class LinkResolver {
  public:
    LinkResolver(const ZipEntry& link, const LinkLookup& link_at)
        : m_prefix("The symbolic link " + quoted_name(link)), m_link_at(link_at) {}

    std::expected<RelativePath, std::string> resolve(RelativePath folder, std::string_view destination,
                                                     unsigned depth) const {
        // Systems give up after about forty links in a row; anything longer is a loop.
        constexpr unsigned max_depth = 40;
        // The depth grows by one for each link entered from within another, so a link to itself is
        // refused when the depth reaches 41.
        if (depth > max_depth) {
            return std::unexpected(m_prefix + " passes through too many symbolic links.");
        }
        if (destination.empty() || destination.find('\0') != std::string_view::npos) {
            return std::unexpected(m_prefix + " has an invalid target.");
        }
        if (is_separator(destination[0]) || destination.find(':') != std::string_view::npos) {
            return std::unexpected(m_prefix + " points to an absolute path.");
        }
        for (const std::string_view part : split(destination)) {
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                // Tested on each step and not on the final result: from the folder "a", the target
                // "../../t/a" is refused at its second "..", even if the target folder is itself
                // called "t".
                if (folder.empty()) {
                    return std::unexpected(m_prefix + " points outside the target folder.");
                }
                folder.pop_back();
                continue;
            }
            folder.emplace_back(part);
            // The component just added is a link, so it is taken off again and the link's own text
            // is resolved from the folder that holds it. With "d" at the top leading to "e/f", the
            // target "d/../g" ends at "e/g" and not at "g".
            if (const auto next = m_link_at(folder)) {
                folder.pop_back();
                auto through = resolve(std::move(folder), *next, depth + 1);
                if (!through) {
                    return through;
                }
                folder = std::move(*through);
            }
        }
        return folder;
    }

  private:
    std::string m_prefix;
    // Held by reference, so the callback must outlive the resolver.
    const LinkLookup& m_link_at;
};

} // namespace

std::expected<RelativePath, std::string> entry_path(const ZipEntry& entry) {
    if (auto whole = check_whole_name(entry); !whole) {
        return std::unexpected(whole.error());
    }
    RelativePath path;
    for (const std::string_view part : split(entry.name)) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return std::unexpected(refusal(entry, "has a parent-folder (\"..\") component"));
        }
        // The drive test above looks only at the start of the name. This one finds a colon in any
        // part, such as "a.txt:b", which Windows would take as a stream of the file "a.txt".
        if (part.find(':') != std::string_view::npos || is_device_name(part)) {
            return std::unexpected(refusal(entry, "would land outside the target folder"));
        }
        path.emplace_back(part);
    }
    // Users of a file or link path drop its last component without testing for an empty path, so
    // they depend on this refusal.
    if (path.empty() && entry.kind != EntryKind::Folder) {
        return std::unexpected(refusal(entry, "has an empty path"));
    }
    return path;
}

std::expected<RelativePath, std::string> link_destination(const ZipEntry& link, const RelativePath& link_path,
                                                          std::string_view destination,
                                                          const LinkLookup& link_at) {
    LinkResolver resolver(link, link_at);
    // A relative target counts from the folder that holds the link, hence the dropped last
    // component. The link path must not be empty.
    return resolver.resolve(RelativePath(link_path.begin(), link_path.end() - 1), destination, 0);
}

std::string joined(const RelativePath& path) {
    std::string text;
    for (const std::string& component : path) {
        if (!text.empty()) {
            text += '/';
        }
        text += component;
    }
    return text;
}

} // namespace varn::zip
