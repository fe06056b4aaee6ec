#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

/// Writes `bytes` to `path` so that a reader sees either the old content or all of the new: a
/// temporary file in the same folder is written, flushed to the disk and renamed over `path`.
/// The error is the I/O error's text; `path` is then unchanged.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                            std::string_view bytes);

} // namespace varn
