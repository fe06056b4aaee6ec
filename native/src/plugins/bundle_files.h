#pragma once

#include "platform/disk.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// The first folder named with the extension "vst3" (exactly, in lower case) below `folder`,
/// searching depth first in listing order: a folder is searched before its later siblings are
/// looked at, and a bundle is returned without looking inside it. Links to folders count as
/// folders. A folder that cannot be listed and entries that cannot be read yield nothing.
[[nodiscard]] std::optional<std::filesystem::path> find_bundle(const std::filesystem::path& folder);

/// Whether `path` or a folder between `folder` and it is a symbolic link (`path` lies below
/// `folder`). A bundle reached that way would be moved as a link, leaving its files behind.
[[nodiscard]] bool reached_through_link(const std::filesystem::path& folder,
                                        const std::filesystem::path& path);

/// Copies the tree below `from` into `to` (created with missing parents), replacing files that
/// exist. The first failure ends the copy with its I/O error text; what was copied stays.
[[nodiscard]] std::expected<void, std::string> copy_tree(Disk& disk, const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

/// Removes the folder at `path` with everything inside it, not following links; a link is
/// removed itself. Anything else (a plain file) is refused with the system's not-a-folder error.
[[nodiscard]] std::expected<void, std::string> remove_tree(Disk& disk, const std::filesystem::path& path);

/// Removes the folder at `path` (if there is one) like `remove_tree`, after renaming it to `trash`,
/// whatever was there going first: a crash part way then leaves a half-deleted tree under the name
/// `trash`, which the next recovery deletes, never under its own name, which it might keep.
[[nodiscard]] std::expected<void, std::string> discard_tree(Disk& disk, const std::filesystem::path& path,
                                                            const std::filesystem::path& trash);

/// Whether anything, a dangling link included, is at `path`.
[[nodiscard]] bool something_at(const std::filesystem::path& path);

/// Fails with "PRODUCT is in use by another program. Close your DAW and try again." while another
/// program holds a file of the bundle at `bundle` so that it cannot be deleted (a DAW with the
/// plug-in loaded, on Windows); a missing bundle is free.
[[nodiscard]] std::expected<void, std::string> check_bundle_free(const std::filesystem::path& bundle,
                                                                 std::string_view product);

} // namespace varn
