#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/zip_entry.h"

namespace varn::zip {

/// A path beneath the target folder as UTF-8 components, none of them empty, ".", "..", or
/// holding a separator, a colon or a NUL.
using RelativePath = std::vector<std::string>;

/// The entry's path beneath the target: its name split on "/" and "\" (archives written on
/// Windows use either), with empty and "." components dropped. Refuses, with a text naming the
/// entry, a name that is empty, not UTF-8 or holds a NUL, one that is absolute or has a drive or
/// network prefix, one with a ".." component, and one that would land elsewhere on Windows (a
/// colon, a device name such as CON). A folder entry may come out empty: the target itself.
[[nodiscard]] std::expected<RelativePath, std::string> entry_path(const ZipEntry& entry);

/// The destination text of the symbolic link at a path beneath the target, if one is there.
using LinkLookup = std::function<std::optional<std::string>(const RelativePath&)>;

/// Where a symbolic link at `link_path` with the text `destination` leads, resolved beneath the
/// target folder and through the other links on the way (found with `link_at`). Refuses an
/// absolute destination, one that climbs out of the target on any step, and a chain of links
/// too long to be anything but a loop.
[[nodiscard]] std::expected<RelativePath, std::string> link_destination(const ZipEntry& link,
                                                                        const RelativePath& link_path,
                                                                        std::string_view destination,
                                                                        const LinkLookup& link_at);

/// The components joined with "/".
[[nodiscard]] std::string joined(const RelativePath& path);

} // namespace varn::zip
