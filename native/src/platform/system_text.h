#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace varn {

/// The text of a file-system or system error: the system's message followed by " (os error N)".
/// Every caller that reports an I/O failure uses this one helper.
std::string io_error_text(const std::error_code& error);

/// The text of a failed stream operation. The C++ streams report no error of their own, but the C
/// library leaves the system's in errno: pass it as saved right after the operation (EIO stands in
/// when it is 0).
inline std::string stream_error_text(int saved_errno) {
    return io_error_text(std::error_code(saved_errno != 0 ? saved_errno : EIO, std::generic_category()));
}

/// A path as UTF-8 text; what cannot be represented becomes U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

} // namespace varn
