#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace varn {

/// A file mapped read-only into memory, so that a large archive can be read as one range of bytes
/// without the program holding it: its pages come from the system's file cache as they are read.
/// The file must not be changed or shortened while it is mapped.
class MappedFile {
  public:
    /// Maps the whole file at `path`; the error is the I/O error's text.
    [[nodiscard]] static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);

    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }

    /// Takes the pages read so far out of the process's resident memory: pages read through a
    /// map count as the process's own until then. The content stays readable, from any thread and
    /// at the same time: a page read again comes back from the file cache.
    void release_pages() const;

  private:
    MappedFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    void unmap();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace varn
