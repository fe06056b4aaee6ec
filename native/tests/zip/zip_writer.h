#pragma once

// A small ZIP writer for tests, seeds and benchmarks: it writes what archive tools here cannot
// (XZ and Zstandard entries, LZMA without an end marker, forced ZIP64 records, raw names in
// code page 437, symbolic links, hostile names) and damaged archives on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::zip::testing {

struct WriterEntry {
    std::string name{};    ///< the raw name bytes
    std::string content{}; ///< uncompressed content; a link's destination
    std::uint16_t method = 0;
    std::uint16_t flags = 0;                  ///< extra general-purpose flags, e.g. 0x0800 for UTF-8
    bool lzma_end_marker = true;              ///< method 14 only
    bool data_descriptor = false;             ///< sizes and CRC after the data instead of in the header
    bool zip64 = false;                       ///< sizes and offset in ZIP64 extra fields
    std::optional<std::uint32_t> unix_mode{}; ///< written as a Unix host's mode, e.g. 0120777 for a link
    std::optional<std::uint32_t> crc{};       ///< a CRC-32 to state instead of the right one
    std::optional<std::string> compressed{};  ///< compressed bytes to store instead of compressing
};

/// The compressed form of `data` for `method` (0, 8, 12, 14, 93, 95), as the archive stores it.
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker = true);

/// The CRC-32 of `data`.
std::uint32_t crc32_of(std::string_view data);

class ZipWriter {
  public:
    void add(WriterEntry entry) { m_entries.push_back(std::move(entry)); }

    /// Shorthand for an entry with content and method.
    void add(std::string name, std::string content, std::uint16_t method = 0) {
        add(WriterEntry{.name = std::move(name), .content = std::move(content), .method = method});
    }

    /// The archive; with `zip64_end` the end records are ZIP64 ones too.
    [[nodiscard]] std::vector<std::uint8_t> finish(bool zip64_end = false) const;

  private:
    std::vector<WriterEntry> m_entries;
};

} // namespace varn::zip::testing
