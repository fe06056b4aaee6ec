/*
 * Builds a ZIP archive in memory. Each added folder or file appends a local header and its data to
 * m_bytes and is remembered in m_entries; finish() then walks those entries to write the central
 * directory and the end record, and hands the bytes over. Sizes and offsets are held in 32 bits,
 * so the limits are checked before anything is narrowed. The time stamp is fixed, so it doesn't
 * make two archives of the same content differ.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <limits>
#include <utility>

namespace varn::server {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint16_t version_needed = 20;
constexpr std::uint16_t utf8_names_flag = 0x0800;
// 2025-06-01 12:00:00 in MS-DOS form.
constexpr std::uint16_t dos_time = (12 << 11);
// The year since 1980 sits above four month bits and five day bits: 45 * 512 + 6 * 32 + 1 = 23233.
constexpr std::uint16_t dos_date = ((2025 - 1980) << 9) | (6 << 5) | 1;
// Made on Unix: readers then take the names as UTF-8 (flag 11) rather than as an MS-DOS code page,
// and read the modes from the high half of the external attributes (plain folders and files,
// never links). The low byte keeps the MS-DOS folder bit for readers that look there.
constexpr std::uint16_t version_made_by = (3 << 8) | version_needed;
constexpr std::uint32_t folder_attributes = (0040755u << 16) | 0x10;
constexpr std::uint32_t file_attributes = 0100644u << 16;
// The largest 32-bit value is reserved in ZIP to point to a ZIP64 field, so the checks use >= and
// refuse it too.
constexpr std::uint64_t max_offset = std::numeric_limits<std::uint32_t>::max();

// ZIP numbers are little-endian, so the low byte goes first whatever the machine's own order.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// Low half first: 0x04034b50 comes out as 50 4B 03 04, the "PK" that opens a ZIP file.
void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

/// Raw deflate (no zlib header), as ZIP stores it.
std::expected<std::string, std::string> deflate_raw(std::string_view data) {
    z_stream stream{};
    // Negative window bits are what makes zlib leave out its header and checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::unexpected("Cannot start the deflate compressor.");
    }
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take all
    // input; any status but Z_STREAM_END is then an error.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Runs before the status test so that the compressor's memory is released on failure too.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::unexpected("The deflate compressor failed.");
    }
    return out;
}

// Names are relative and use '/': "docs/a.txt" passes, "/docs" and "docs/" don't. The length stays
// below 0xFFFF because add_folder appends a '/': 65534 + 1 still fits the 16-bit length field.
bool is_valid_entry_name(std::string_view name) {
    return !name.empty() && name.size() < 0xFFFF && name.front() != '/' && name.back() != '/' &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace

std::expected<void, std::string> ZipWriter::add_folder(std::string_view name) {
    if (!is_valid_entry_name(name)) {
        return std::unexpected("Invalid ZIP entry name \"" + std::string(name) + "\".");
    }
    Entry entry;
    // The trailing slash is how ZIP readers recognise a folder entry, which carries no data.
    entry.name = std::string(name) + "/";
    entry.folder = true;
    return add_entry(std::move(entry), {});
}

std::expected<void, std::string> ZipWriter::add_file(std::string_view name, std::string_view content) {
    if (!is_valid_entry_name(name)) {
        return std::unexpected("Invalid ZIP entry name \"" + std::string(name) + "\".");
    }
    if (content.size() >= max_offset) {
        return std::unexpected("The file " + std::string(name) +
                               " is too large for a ZIP archive without ZIP64.");
    }
    Entry entry;
    entry.name = std::string(name);
    entry.size = static_cast<std::uint32_t>(content.size());
    // ZIP wants the CRC of the uncompressed content, also when the deflated form is stored.
    entry.crc =
        static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()),
                                         static_cast<uInt>(content.size())));
    auto deflated = deflate_raw(content);
    if (!deflated) {
        return std::unexpected(deflated.error());
    }
    // Content that doesn't shrink is stored as it is, with entry.method left at its default. An
    // empty file takes this path, since its deflated form can't be smaller than 0 bytes.
    if (deflated->size() < content.size()) {
        entry.method = Method::Deflated;
        return add_entry(std::move(entry), *deflated);
    }
    return add_entry(std::move(entry), content);
}

std::expected<void, std::string> ZipWriter::add_entry(Entry entry, std::string_view data) {
    // The local header has 30 fixed bytes besides the name, so 64 leaves room to spare. The entry
    // count must fit the 16-bit fields of the end record. A refusal happens before anything is
    // written, so earlier entries stay intact.
    if (m_entries.size() >= 0xFFFF || m_bytes.size() + data.size() + entry.name.size() + 64 >= max_offset) {
        return std::unexpected("The archive is too large for ZIP without ZIP64.");
    }
    // Taken before the header is appended, because the central directory must point at the
    // header's first byte.
    entry.offset = static_cast<std::uint32_t>(m_bytes.size());
    entry.compressed_size = static_cast<std::uint32_t>(data.size());
    write_local_header(entry);
    m_bytes.append(data);
    m_entries.push_back(std::move(entry));
    return {};
}

// Field order and widths are fixed by the ZIP format. CRC and sizes are already known here, so no
// data descriptor has to follow the data.
void ZipWriter::write_local_header(const Entry& entry) {
    put32(m_bytes, local_header_signature);
    put16(m_bytes, version_needed);
    put16(m_bytes, utf8_names_flag);
    put16(m_bytes, static_cast<std::uint16_t>(entry.method));
    put16(m_bytes, dos_time);
    put16(m_bytes, dos_date);
    put32(m_bytes, entry.crc);
    put32(m_bytes, entry.compressed_size);
    put32(m_bytes, entry.size);
    put16(m_bytes, static_cast<std::uint16_t>(entry.name.size()));
    put16(m_bytes, 0); // no extra field
    m_bytes.append(entry.name);
}

// The shared fields must match the entry's local header; the attributes and the header offset
// appear only here.
void ZipWriter::write_central_header(const Entry& entry) {
    put32(m_bytes, central_header_signature);
    put16(m_bytes, version_made_by);
    put16(m_bytes, version_needed);
    put16(m_bytes, utf8_names_flag);
    put16(m_bytes, static_cast<std::uint16_t>(entry.method));
    put16(m_bytes, dos_time);
    put16(m_bytes, dos_date);
    put32(m_bytes, entry.crc);
    put32(m_bytes, entry.compressed_size);
    put32(m_bytes, entry.size);
    put16(m_bytes, static_cast<std::uint16_t>(entry.name.size()));
    put16(m_bytes, 0); // extra field
    put16(m_bytes, 0); // comment
    put16(m_bytes, 0); // disk number
    put16(m_bytes, 0); // internal attributes
    put32(m_bytes, entry.folder ? folder_attributes : file_attributes);
    put32(m_bytes, entry.offset);
    m_bytes.append(entry.name);
}

std::expected<std::string, std::string> ZipWriter::finish() {
    const std::uint64_t directory_offset = m_bytes.size();
    for (const Entry& entry : m_entries) {
        write_central_header(entry);
    }
    // Measured before the end record is added, which doesn't count as part of the directory.
    const std::uint64_t directory_size = m_bytes.size() - directory_offset;
    // 22 is the length of the end record without a comment.
    if (m_bytes.size() + 22 >= max_offset) {
        return std::unexpected("The archive is too large for ZIP without ZIP64.");
    }
    put32(m_bytes, end_record_signature);
    put16(m_bytes, 0); // this disk
    put16(m_bytes, 0); // disk with the central directory
    // Entries on this disk, then in total; they're equal because the archive is a single piece.
    put16(m_bytes, static_cast<std::uint16_t>(m_entries.size()));
    put16(m_bytes, static_cast<std::uint16_t>(m_entries.size()));
    put32(m_bytes, static_cast<std::uint32_t>(directory_size));
    put32(m_bytes, static_cast<std::uint32_t>(directory_offset));
    put16(m_bytes, 0); // comment length
    // Together with the exchange below this empties the writer, so entries added later start a new
    // archive at offset 0.
    m_entries.clear();
    return std::exchange(m_bytes, {});
}

} // namespace varn::server
