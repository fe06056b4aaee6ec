#pragma once

#include "platform/disk.h"
#include "plugins/install_record.h"
#include "service/command_context.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace varn {

/// The version of a plug-in that the last install replaced, kept so that it can come back: its
/// folder below `previous_folder`, the bundle in it and the record of its install, if it had one.
struct PreviousVersion {
    std::string version;
    std::filesystem::path folder;
    std::filesystem::path bundle;
    std::optional<InstallRecord> record;
};

/// The kept previous version of `slug` whose bundle is named `bundle_name`, or nothing.
[[nodiscard]] std::optional<PreviousVersion>
find_previous(const Locations& locations, const std::string& slug, const std::string& bundle_name);

/// Keeps the bundle at `bundle` (moved, not copied) as the previous version `version` of `slug`,
/// with `record`; the version kept before is deleted. The error is the I/O error's text; the
/// bundle is then where it was.
[[nodiscard]] std::expected<void, std::string>
keep_as_previous(Disk& disk, const Locations& locations, const std::string& slug, const std::string& version,
                 const std::filesystem::path& bundle, const std::string& bundle_name,
                 const std::optional<InstallRecord>& record);

/// Deletes the kept previous version of `slug`, if there is one.
[[nodiscard]] std::expected<void, std::string> forget_previous(Disk& disk, const Locations& locations,
                                                               const std::string& slug);

} // namespace varn
