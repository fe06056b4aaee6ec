#pragma once

#include "platform/disk.h"
#include "plugins/lock_wait.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// What the hub installed: slug to the installed version, in ascending byte order of the slugs.
/// Kept in installed.json in the data folder and never held between commands.
using InstalledRegistry = std::map<std::string, std::string>;

/// The registry's written form: "{}" when empty, else two-space pretty-printed JSON with one
/// member per line in key order, ordinary escapes, no byte-order mark and no final line feed.
std::string registry_text(const InstalledRegistry& registry);

/// Reads the registry from the file's bytes: a JSON object whose member values are strings, with
/// only JSON white space around it; the last of duplicate keys wins. Anything else is empty.
InstalledRegistry parse_registry(std::string_view bytes);

/// The registry in the file at `path` (installed.json); a missing or unreadable file is an empty
/// registry. Never fails.
InstalledRegistry load_registry(const std::filesystem::path& path);

/// The text of a read or change of the registry that waited for its lock in vain.
inline constexpr const char* registry_busy_text =
    "Another install or removal is still saving the list of installed plug-ins (installed.json).";

/// The registry in the file at `path`, read under the registry lock, so that it is never read
/// while a change is being saved (where replacing a file is not atomic for a reader, such a read
/// could meet no file at all). A missing data folder is an empty registry. Waits for the lock for
/// at most `wait_limit`, then fails with `registry_busy_text`.
[[nodiscard]] std::expected<InstalledRegistry, std::string>
read_registry(const std::filesystem::path& path, std::chrono::milliseconds wait_limit = lock_wait_limit);

/// The version the registry at `path` names for `slug`; nothing when it names none or cannot be
/// read.
[[nodiscard]] std::optional<std::string> registered_version(const std::filesystem::path& path,
                                                            const std::string& slug);

/// Writes the registry to the file at `path`, creating its folder. The file is replaced whole by a
/// rename, so a failed write leaves the previous registry intact. The error is the I/O error's
/// text.
[[nodiscard]] std::expected<void, std::string> save_registry(Disk& disk, const std::filesystem::path& path,
                                                             const InstalledRegistry& registry);

/// One load, change and save of the registry at `path` under the registry lock, which keeps every
/// other change in this process and in other processes of the hub out from the load to the end of
/// the save, so concurrent installs and removals never undo each other. Temporaries that earlier
/// saves cut short left beside the file are deleted. Waits for the lock for at
/// most `wait_limit`, then fails with `registry_busy_text`.
[[nodiscard]] std::expected<void, std::string>
change_registry(Disk& disk, const std::filesystem::path& path,
                const std::function<void(InstalledRegistry&)>& change,
                std::chrono::milliseconds wait_limit = lock_wait_limit);

} // namespace varn
