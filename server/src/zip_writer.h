#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varn::server {

/// Writes a ZIP archive in memory: folder entries and file entries, each file deflated when that
/// makes it smaller and stored otherwise, with its CRC-32. Names are UTF-8 with "/" between
/// parts. Every entry carries the same fixed time stamp, so the same content always gives the
/// same bytes (and the same digest). No ZIP64: the archive stays below 4 GiB and 65,535 entries.
class ZipWriter {
  public:
    /// Adds a folder entry; `name` without the trailing "/".
    [[nodiscard]] std::expected<void, std::string> add_folder(std::string_view name);
    [[nodiscard]] std::expected<void, std::string> add_file(std::string_view name, std::string_view content);
    /// Appends the central directory and returns the archive. The writer is empty afterwards.
    [[nodiscard]] std::expected<std::string, std::string> finish();

  private:
    enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };
    struct Entry {
        std::string name;
        Method method = Method::Stored;
        std::uint32_t crc = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
        bool folder = false;
    };

    [[nodiscard]] std::expected<void, std::string> add_entry(Entry entry, std::string_view data);
    void write_local_header(const Entry& entry);
    void write_central_header(const Entry& entry);

    std::string m_bytes;
    std::vector<Entry> m_entries;
};

} // namespace varn::server
