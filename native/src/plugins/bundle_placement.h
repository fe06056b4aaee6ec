#pragma once

#include "platform/disk.h"

#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// Puts `source` at `destination` by a rename on `disk`, and by a copy when the rename fails. What
/// was at `destination` is first moved to `aside` (a leftover there is removed) and stays there
/// for the caller, which deletes it once the change is recorded; when neither the rename nor the
/// copy succeeds, the partial copy is removed and the old bundle is moved back. A plain file
/// at `destination` is refused with the system's not-a-folder error, and nothing is moved.
[[nodiscard]] std::expected<void, std::string> place_bundle(Disk& disk, const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            const std::filesystem::path& aside);

} // namespace varn
