#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace varn {

/// The text of a file-system or system error: the system's message followed by " (os error N)".
/// Every caller that reports an I/O failure uses this one helper.
std::string io_error_text(const std::error_code& error);

/// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

} // namespace varn
