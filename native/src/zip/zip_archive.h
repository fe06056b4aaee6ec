#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace varn::zip {

/// A ZIP archive held in memory. The bytes must outlive the archive.
class ZipArchive {
  public:
    /// Reads the central directory. Fails with the reader's own text when the bytes are not a
    /// readable ZIP archive.
    [[nodiscard]] static std::expected<ZipArchive, std::string> open(std::span<const std::uint8_t> bytes);

    /// Extracts every entry beneath `target` (created with missing parents), checking each
    /// entry's CRC-32 and size and refusing any entry that would land outside `target`. Entries
    /// written before a failure stay on disk.
    [[nodiscard]] std::expected<void, std::string> extract_to(const std::filesystem::path& target) const;

    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

  private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace varn::zip
