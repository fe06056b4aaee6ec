#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// Writes `bytes` to `path` so that a reader sees either the old content or all of the new: a
/// temporary file in the same folder is written, flushed to the disk and renamed over `path`.
/// While another program has `path` open without letting it be replaced (Windows: a reader
/// without delete sharing, a virus scanner), the rename is retried for about two seconds. The
/// error is the I/O error's text; `path` is then unchanged.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                            std::string_view bytes);

/// Deletes the temporary files that calls of `replace_file(path, ...)` cut short (the process
/// killed) left beside `path`. Only for a caller that holds what orders the writers of `path`, so
/// that no write is under way. The error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> remove_replace_leftovers(const std::filesystem::path& path);

/// The whole content of the file at `path`, read so that a concurrent `replace_file` is never held
/// up (on Windows the file is opened sharing read, write and delete); nothing when it cannot be
/// opened or read.
[[nodiscard]] std::optional<std::string> read_shared_file(const std::filesystem::path& path);

} // namespace varn
