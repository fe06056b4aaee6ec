#include "zip/arriving_entries.h"

#include "zip/byte_reader.h"
#include "zip/extra_fields.h"
#include "zip/zip_entry.h"

#include <algorithm>

namespace varn::zip {

bool ArrivingEntries::read_header() {
    if (m_header.size() < local_header_size)
        return false;
    ByteReader header(m_header);
    const std::uint32_t signature = header.u32();
    header.skip(2); // version needed
    const std::uint16_t flags = header.u16();
    const std::uint16_t method = header.u16();
    header.skip(4); // time and date
    const std::uint32_t crc = header.u32();
    Zip64Values values{.uncompressed_size = 0, .compressed_size = header.u32(), .local_header_offset = 0};
    values.uncompressed_size = header.u32();
    const std::uint16_t name_length = header.u16();
    const std::uint16_t extra_length = header.u16();
    if (signature != local_header_signature || (flags & (flag_encrypted | flag_data_descriptor)) != 0 ||
        method == method_aes) {
        m_state = State::Stopped;
        return false;
    }
    const std::size_t whole = local_header_size + name_length + extra_length;
    if (m_header.size() < whole)
        return false;
    const auto extra =
        std::span<const std::uint8_t>(m_header).subspan(local_header_size + name_length, extra_length);
    const bool sizes_marked =
        values.compressed_size == zip64_marker || values.uncompressed_size == zip64_marker;
    if (sizes_marked && !apply_zip64_field(extra, values)) {
        m_state = State::Stopped;
        return false;
    }
    const EntryIdentity entry{m_offset, method, crc, values.compressed_size, values.uncompressed_size};
    m_offset += whole;
    m_data_left = values.compressed_size;
    m_header.clear();
    m_state = State::Data;
    m_handler.begin(entry); // last: it may stop the following
    return true;
}

void ArrivingEntries::feed(std::span<const std::uint8_t> piece) {
    while (!piece.empty() && m_state != State::Stopped) {
        if (m_state == State::Header) {
            // The fixed part first, then exactly the name and extra field it announces.
            std::size_t wanted = local_header_size;
            if (m_header.size() >= local_header_size) {
                const auto u16_at = [this](std::size_t at) { return m_header[at] | (m_header[at + 1] << 8); };
                wanted += static_cast<std::size_t>(u16_at(26) + u16_at(28)); // name and extra field
            }
            const std::size_t take = std::min(piece.size(), wanted - std::min(wanted, m_header.size()));
            m_header.insert(m_header.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
            piece = piece.subspan(take);
            (void)read_header();
        }
        if (m_state == State::Data) {
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), m_data_left));
            const auto bytes = piece.first(take);
            piece = piece.subspan(take);
            m_offset += take;
            m_data_left -= take;
            if (take > 0)
                m_handler.data(bytes);
            // The handler may have stopped the following meanwhile.
            if (m_data_left == 0 && m_state == State::Data) {
                m_state = State::Header;
                m_handler.end();
            }
        }
    }
}

} // namespace varn::zip
