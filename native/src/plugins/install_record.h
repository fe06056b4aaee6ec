#pragma once

#include "platform/disk.h"
#include "service/command_context.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

/// One file of an installed bundle, by its path below the bundle folder ("/" between the parts).
struct RecordedFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256; ///< lower-case hexadecimal
    bool operator==(const RecordedFile&) const = default;
};

/// What one install put in the VST3 folder: the version, the bundle folder's name and every
/// file in it, with the digests worked out while the files were written.
struct InstallRecord {
    std::string version;
    std::string bundle;
    std::vector<RecordedFile> files; ///< in ascending order of path
    /// Kept at this version: Update all passes it by. Any new install writes a record without it.
    bool pinned = false;
    bool operator==(const InstallRecord&) const = default;
};

/// `record` with its plug-in pinned.
[[nodiscard]] InstallRecord as_pinned(InstallRecord record);

/// `text` made safe as one file or folder name: every byte but ASCII letters, digits, "-", "_"
/// and "." written as "%XX", and "." and ".." written out that way too. Ordinary slugs and
/// versions stay as they are.
[[nodiscard]] std::string file_name_for(std::string_view text);

/// The local data folder's "Installs" folder, then the slug's file name with ".json".
[[nodiscard]] std::filesystem::path install_record_path(const Locations& locations, std::string_view slug);

/// The local data folder's "Previous" folder, then the slug's folder: where the version an
/// install replaced is kept, in a folder named after that version.
[[nodiscard]] std::filesystem::path previous_folder(const Locations& locations, std::string_view slug);

/// Writes the record to `path` as JSON (`pinned` only when set, so older hubs read it as before), replacing
/// the file whole (creating its folder). The error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string>
save_install_record(Disk& disk, const std::filesystem::path& path, const InstallRecord& record);

/// Deletes what the hub keeps of `slug`'s installs beside the bundle: its install record and its
/// previous version. The error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> forget_install(Disk& disk, const Locations& locations,
                                                              std::string_view slug);

/// The record in the file at `path`; nothing when there is none, it cannot be read, or its bundle
/// is not a bundle folder name as the installer makes one (a path, say). Only `"pinned": true` pins.
[[nodiscard]] std::optional<InstallRecord> load_install_record(const std::filesystem::path& path);

} // namespace varn
