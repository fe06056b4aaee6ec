#include "plugins/registry.h"

#include "base/utf8.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/system_text.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace fs = std::filesystem;

namespace varn {

std::string registry_text(const InstalledRegistry& registry) {
    // nlohmann::json keeps object members in a std::map, whose order is the byte order of the
    // keys, and its two-space dump is exactly the written form. The values came from valid JSON
    // text, so the replacement of invalid UTF-8 never changes a byte.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [slug, version] : registry) {
        object[slug] = version;
    }
    return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

InstalledRegistry parse_registry(std::string_view bytes) {
    // nlohmann would skip a byte-order mark; the registry's read form has none.
    if (!is_valid_utf8(bytes) || bytes.starts_with("\xEF\xBB\xBF")) {
        return {};
    }
    // Parsing into a std::map object keeps the last of duplicate keys.
    const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return {};
    }
    InstalledRegistry registry;
    for (const auto& [slug, version] : value.items()) {
        if (!version.is_string()) {
            return {};
        }
        registry.emplace(slug, version.get<std::string>());
    }
    return registry;
}

InstalledRegistry load_registry(const fs::path& path) {
    // Read with every kind of sharing, so that another process's save is never held up.
    const std::optional<std::string> bytes = read_shared_file(path);
    return bytes ? parse_registry(*bytes) : InstalledRegistry{};
}

std::expected<void, std::string> save_registry(Disk& disk, const fs::path& path,
                                               const InstalledRegistry& registry) {
    auto folder = disk.create_directories(path.parent_path());
    if (!folder)
        return folder;
    return disk.write_file(path, registry_text(registry));
}

namespace {

fs::path lock_path_of(const fs::path& path) {
    fs::path lock_path = path;
    lock_path += ".lock";
    return lock_path;
}

} // namespace

std::expected<InstalledRegistry, std::string> read_registry(const fs::path& path,
                                                            std::chrono::milliseconds wait_limit) {
    std::error_code error;
    if (!fs::exists(path.parent_path(), error))
        return InstalledRegistry{};
    auto lock = FileLock::acquire(lock_path_of(path), wait_limit);
    if (!lock)
        return std::unexpected(lock.error().timed_out ? registry_busy_text : lock.error().text);
    return load_registry(path);
}

std::optional<std::string> registered_version(const fs::path& path, const std::string& slug) {
    const auto registry = read_registry(path);
    if (!registry)
        return std::nullopt;
    const auto entry = registry->find(slug);
    return entry != registry->end() ? std::optional(entry->second) : std::nullopt;
}

std::expected<void, std::string> change_registry(Disk& disk, const fs::path& path,
                                                 const std::function<void(InstalledRegistry&)>& change,
                                                 std::chrono::milliseconds wait_limit) {
    // The mutex orders this process's own changes; the lock file beside installed.json orders
    // them with the app and the command-line tool running at the same time.
    static std::mutex in_process;
    const std::lock_guard guard(in_process);
    auto folder = disk.create_directories(path.parent_path());
    if (!folder)
        return folder;
    auto lock = FileLock::acquire(lock_path_of(path), wait_limit);
    if (!lock)
        return std::unexpected(lock.error().timed_out ? registry_busy_text : lock.error().text);
    auto cleaned = disk.remove_write_leftovers(path);
    if (!cleaned)
        return cleaned;
    InstalledRegistry registry = load_registry(path);
    change(registry);
    return save_registry(disk, path, registry);
}

} // namespace varn
