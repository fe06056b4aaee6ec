#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "zip/zip_entry.h"

namespace varn::zip {

/// The size of the pieces in which an entry's compressed bytes are read through the archive's
/// reader.
inline constexpr std::size_t input_piece = std::size_t{256} << 10;

/// An entry's compressed bytes, a piece at a time, for a decoder that goes through them once from
/// start to end: read through the archive's reader into a buffer of its own when the archive has
/// one (see `ZipArchive::open`), else straight from the archive's bytes.
class EntryInput {
  public:
    explicit EntryInput(const ZipEntry& entry) : m_entry(entry) {}

    /// The next piece of at most `input_piece` bytes (at most `limit` of them), valid until the
    /// next call; empty at the end. Fails with a text that names the entry when a read fails.
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, std::string>
    next(std::size_t limit = input_piece);
    /// Whether every byte has been handed out.
    [[nodiscard]] bool at_end() const { return m_position == m_entry.data.size(); }

  private:
    const ZipEntry& m_entry;
    std::size_t m_position = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

} // namespace varn::zip
