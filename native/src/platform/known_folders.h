#pragma once

#include <filesystem>
#include <optional>

namespace varn {

/// The current user's local application-data folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> local_app_data_folder();

/// The current user's roaming application-data folder, or nothing when it cannot be determined.
std::optional<std::filesystem::path> roaming_app_data_folder();

} // namespace varn
