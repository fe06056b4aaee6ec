#include "support/faulty_disk.h"

#include "platform/system_text.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace varn::test {

FaultyDisk::FaultyDisk(std::vector<DiskFault> faults) {
    for (DiskFault& fault : faults)
        m_faults.push_back({std::move(fault)});
}

std::size_t FaultyDisk::calls() const {
    const std::lock_guard guard(m_mutex);
    return m_calls;
}

bool FaultyDisk::struck() const {
    const std::lock_guard guard(m_mutex);
    return m_struck;
}

std::string FaultyDisk::text_of(std::errc error) {
    return io_error_text(std::make_error_code(error));
}

std::optional<std::string> FaultyDisk::fault_for(DiskCall call, const fs::path& path) {
    std::string text = path_to_text(path);
    std::ranges::replace(text, '\\', '/');
    const std::lock_guard guard(m_mutex);
    ++m_calls;
    if (m_dead)
        return m_dead;
    for (Watched& watched : m_faults) {
        const DiskFault& fault = watched.fault;
        if ((fault.call && *fault.call != call) || !text.ends_with(fault.path_end))
            continue;
        if (++watched.seen != fault.nth)
            continue;
        m_struck = true;
        std::string error = text_of(fault.error);
        if (fault.afterwards == Afterwards::fail)
            m_dead = error;
        return error;
    }
    return std::nullopt;
}

std::expected<void, std::string> FaultyDisk::create_directories(const fs::path& path) {
    if (auto error = fault_for(DiskCall::create_directories, path))
        return std::unexpected(std::move(*error));
    return system_disk().create_directories(path);
}

std::expected<void, std::string> FaultyDisk::rename(const fs::path& from, const fs::path& to) {
    if (auto error = fault_for(DiskCall::rename, to))
        return std::unexpected(std::move(*error));
    return system_disk().rename(from, to);
}

std::expected<void, std::string> FaultyDisk::copy_file(const fs::path& from, const fs::path& to) {
    if (auto error = fault_for(DiskCall::copy_file, to))
        return std::unexpected(std::move(*error));
    return system_disk().copy_file(from, to);
}

std::expected<void, std::string> FaultyDisk::remove(const fs::path& path) {
    if (auto error = fault_for(DiskCall::remove, path))
        return std::unexpected(std::move(*error));
    return system_disk().remove(path);
}

std::expected<void, std::string> FaultyDisk::remove_all(const fs::path& path) {
    if (auto error = fault_for(DiskCall::remove_all, path))
        return std::unexpected(std::move(*error));
    return system_disk().remove_all(path);
}

std::expected<void, std::string> FaultyDisk::write_file(const fs::path& path, std::string_view bytes) {
    if (auto error = fault_for(DiskCall::write_file, path))
        return std::unexpected(std::move(*error));
    return system_disk().write_file(path, bytes);
}

std::expected<void, std::string> FaultyDisk::remove_write_leftovers(const fs::path& path) {
    if (auto error = fault_for(DiskCall::remove_write_leftovers, path))
        return std::unexpected(std::move(*error));
    return system_disk().remove_write_leftovers(path);
}

void FaultyDisk::report_free_space(const fs::path& folder, std::uint64_t bytes) {
    const std::lock_guard guard(m_mutex);
    m_free_space.emplace_back(folder.lexically_normal(), bytes);
}

std::expected<std::uint64_t, std::string> FaultyDisk::free_space(const fs::path& path) {
    {
        const std::lock_guard guard(m_mutex);
        const fs::path asked = path.lexically_normal();
        for (const auto& [folder, bytes] : m_free_space) {
            const fs::path below = asked.lexically_relative(folder);
            if (!below.empty() && *below.begin() != "..")
                return bytes;
        }
    }
    return system_disk().free_space(path);
}

} // namespace varn::test
