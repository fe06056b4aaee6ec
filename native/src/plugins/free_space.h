#pragma once

#include "platform/disk.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

/// "Not enough free space for PRODUCT: it needs SIZE on FOLDER, and SIZE is free.", the sizes as
/// the page writes them (`size_text`).
[[nodiscard]] std::string not_enough_space_text(std::string_view product, std::uint64_t needed,
                                                const std::filesystem::path& folder, std::uint64_t available);

/// Fails with `not_enough_space_text` unless the volume of the existing `folder` has room for
/// `needed` more bytes. A volume whose free space cannot be read passes: the writes themselves
/// then say what is wrong.
[[nodiscard]] std::expected<void, std::string> check_free_space(Disk& disk,
                                                                const std::filesystem::path& folder,
                                                                std::uint64_t needed,
                                                                std::string_view product);

} // namespace varn
