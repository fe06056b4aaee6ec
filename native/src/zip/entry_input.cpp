/*
 * Hands out an entry's compressed bytes in order, either as views into the archive or read into
 * one buffer that each later piece overwrites.
 */
#include "zip/entry_input.h"

#include "zip/entry_name.h"

#include <algorithm>

namespace varn::zip {

std::expected<std::span<const std::uint8_t>, std::string> EntryInput::next(std::size_t limit) {
    const std::size_t size = std::min({m_entry.data.size() - m_position, input_piece, limit});
    const std::size_t start = m_position;
    // Moves on before the read, so a piece whose read failed is not offered again by another call.
    m_position += size;
    if (m_entry.reader == nullptr || size == 0)
        return m_entry.data.subspan(start, size);
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(std::min(m_entry.data.size(), input_piece));
    const std::span<std::uint8_t> piece(m_buffer.get(), size);
    if (auto read = (*m_entry.reader)(m_entry.data_offset + start, piece); !read)
        return std::unexpected("The entry " + quoted_name(m_entry) +
                               " could not be read from the archive: " + read.error());
    return piece;
}

} // namespace varn::zip
