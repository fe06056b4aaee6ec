#pragma once

// What each OS layer gives the shared lock rules in file_lock.cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace varn::lock_file {

/// Opens (creating) the lock file; its descriptor or handle, or the system's text.
[[nodiscard]] std::expected<std::intptr_t, std::string> open(const std::filesystem::path& path);

enum class Attempt { Granted, Busy, Failed };

/// Asks for the exclusive lock once, without waiting; on `Failed`, `text` is the system's text.
[[nodiscard]] Attempt try_lock(std::intptr_t handle, std::string& text);

/// Closes the file, which releases a lock held through it.
void close(std::intptr_t handle);

} // namespace varn::lock_file
