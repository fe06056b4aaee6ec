/*
 * Lays out a ZIP archive byte by byte from a list of entries. Each entry's local header and data
 * go into one buffer first, and a Written record keeps what the central directory must repeat
 * about them. The directory and the end records follow. Offsets are the buffer's size at the
 * moment of writing, so this order is fixed. What an entry states is written without being
 * checked, which is how damaged archives are made.
 */
#include "zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace varn::zip::testing {

namespace {

// Numbers are split by shifting, so the result does not depend on the host's byte order. Only the
// low bytes are kept: u16(0x12345) appends 45 23.
class Bytes {
  public:
    void u16(std::uint32_t value) { little_endian(value, 2); }
    void u32(std::uint64_t value) { little_endian(value, 4); }
    void u64(std::uint64_t value) { little_endian(value, 8); }
    void text(std::string_view value) { m_data.insert(m_data.end(), value.begin(), value.end()); }
    [[nodiscard]] std::size_t size() const { return m_data.size(); }
    std::vector<std::uint8_t>& data() { return m_data; }

  private:
    void little_endian(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            m_data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> m_data;
};

std::string deflate_raw(std::string_view data) {
    z_stream stream{};
    // The negative window size asks for raw deflate data with a 32 KiB window and no zlib header
    // or checksum, as ZIP keeps its own CRC.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // With this much room a single call with Z_FINISH can reach the end of the stream, so no loop
    // is needed.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // The stream is released before the status is looked at, so a failure does not leak it.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

std::string bzip2(std::string_view data) {
    // One percent and 600 bytes more is the room bzip2 asks for in the worst case: 1000 bytes get
    // 1610. The call then replaces size with the length actually used.
    auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2");
    }
    out.resize(size);
    return out;
}

// Takes a stream whose encoder is already set up and ends it on success and failure alike, so
// callers must not use it again. If the output room ran out, the status would not be
// LZMA_STREAM_END and the function would throw.
std::string lzma_coded(lzma_stream& stream, std::string_view data) {
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (status != LZMA_STREAM_END) {
        throw std::runtime_error("lzma_code");
    }
    return out;
}

// The archive's LZMA form: version 9.20, properties size 5, the properties, raw LZMA1 data.
std::string lzma_raw(std::string_view data, bool end_marker) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1 << 20;
    // The extended LZMA1 filter is used because its flags decide whether an end marker is written.
    // flags_of must tell the reader the same.
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        throw std::runtime_error("lzma_raw_encoder");
    }
    std::string header = {9, 20, 5, 0};
    // Packs three settings into one byte. Preset 6 has pb 2, lp 0 and lc 3, which gives (2 * 5 +
    // 0) * 9 + 3 = 93. With the four bytes of the dictionary size this makes the five announced in
    // the header.
    header += static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
    for (int i = 0; i < 4; ++i) {
        header += static_cast<char>(options.dict_size >> (8 * i));
    }
    return header + lzma_coded(stream, data);
}

std::string xz(std::string_view data) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64) != LZMA_OK) {
        throw std::runtime_error("lzma_easy_encoder");
    }
    return lzma_coded(stream, data);
}

std::string zstandard(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size)) {
        throw std::runtime_error("ZSTD_compress");
    }
    out.resize(size);
    return out;
}

} // namespace

std::uint32_t crc32_of(std::string_view data) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes a 32-bit length, so the data goes in pieces of at most 1 GiB, each continuing the
    // CRC of the one before. Empty data gives 0.
    for (std::size_t offset = 0; offset < data.size(); offset += 1 << 30) {
        const std::size_t length = std::min<std::size_t>(data.size() - offset, 1 << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + offset), static_cast<uInt>(length));
    }
    return static_cast<std::uint32_t>(crc);
}

std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker) {
    switch (method) {
    case 0:
        return std::string(data);
    case 8:
        return deflate_raw(data);
    case 12:
        return bzip2(data);
    case 14:
        return lzma_raw(data, lzma_end_marker);
    case 93:
        return zstandard(data);
    case 95:
        return xz(data);
    default:
        // An entry with another method must bring its own compressed bytes, since write_local then
        // does not call this function.
        throw std::invalid_argument("no compressor for method " + std::to_string(method));
    }
}

namespace {

// In a 32-bit field this value sends the reader to the ZIP64 extra field or end record for the
// real number.
constexpr std::uint32_t marker32 = 0xFFFFFFFF;

struct Written {
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint16_t flags = 0;
};

std::uint16_t flags_of(const WriterEntry& entry) {
    std::uint16_t flags = entry.flags;
    if (entry.data_descriptor) {
        flags |= 0x0008;
    }
    // For LZMA, bit 1 says that the data ends with a marker.
    if (entry.method == 14 && entry.lzma_end_marker) {
        flags |= 0x0002;
    }
    return flags;
}

Written write_local(Bytes& out, const WriterEntry& entry) {
    const std::string data =
        entry.compressed ? *entry.compressed : compress(entry.method, entry.content, entry.lzma_end_marker);
    // The offset is taken before the header is written. A stated CRC replaces the computed one,
    // and the size is that of the content even when compressed bytes are supplied.
    Written written{entry.crc.value_or(crc32_of(entry.content)), data.size(), entry.content.size(),
                    out.size(), flags_of(entry)};
    const bool later = entry.data_descriptor;
    out.u32(0x04034b50);
    out.u16(entry.zip64 ? 45 : 63);
    out.u16(written.flags);
    out.u16(entry.method);
    out.u16(0);
    out.u16(0x21);
    out.u32(later ? 0 : written.crc);
    // ZIP64 wins over the descriptor: the marker is written here, and the zeros for values that
    // come later go into the extra field.
    out.u32(entry.zip64 ? marker32 : later ? 0 : written.compressed_size);
    out.u32(entry.zip64 ? marker32 : later ? 0 : written.size);
    out.u16(entry.name.size());
    // Four bytes of tag and length plus two 8-byte sizes. The extra field gives the uncompressed
    // size first, the reverse of the header.
    out.u16(entry.zip64 ? 20 : 0);
    out.text(entry.name);
    if (entry.zip64) {
        out.u16(1);
        out.u16(16);
        out.u64(later ? 0 : written.size);
        out.u64(later ? 0 : written.compressed_size);
    }
    out.text(data);
    if (later) {
        out.u32(0x08074b50);
        out.u32(written.crc);
        // The descriptor's sizes are 8 bytes wide only for a ZIP64 entry, so the reader must know
        // which kind it has.
        if (entry.zip64) {
            out.u64(written.compressed_size);
            out.u64(written.size);
        } else {
            out.u32(written.compressed_size);
            out.u32(written.size);
        }
    }
    return written;
}

void write_central(Bytes& out, const WriterEntry& entry, const Written& written) {
    out.u32(0x02014b50);
    // A 3 in the high byte names a Unix host, so that the upper half of the external attributes is
    // read as a mode.
    out.u16(entry.unix_mode ? (3 << 8) | 63 : 63);
    out.u16(entry.zip64 ? 45 : 63);
    out.u16(written.flags);
    out.u16(entry.method);
    out.u16(0);
    out.u16(0x21);
    // The real values stand here even when the local header holds zeros because of a descriptor.
    out.u32(written.crc);
    out.u32(entry.zip64 ? marker32 : written.compressed_size);
    out.u32(entry.zip64 ? marker32 : written.size);
    out.u16(entry.name.size());
    out.u16(entry.zip64 ? 28 : 0);
    out.u16(0);
    out.u16(0);
    out.u16(0);
    // The mode fills the upper 16 bits: 0120777 becomes 0xA1FF0000.
    out.u32(entry.unix_mode ? *entry.unix_mode << 16 : 0);
    out.u32(entry.zip64 ? marker32 : written.offset);
    out.text(entry.name);
    if (entry.zip64) {
        out.u16(1);
        out.u16(24);
        out.u64(written.size);
        out.u64(written.compressed_size);
        out.u64(written.offset);
    }
}

void write_end(Bytes& out, std::uint64_t count, std::uint64_t directory_offset, bool zip64) {
    // Must be computed before anything more is appended, or the end records would count as part of
    // the directory.
    const std::uint64_t directory_size = out.size() - directory_offset;
    if (zip64) {
        const std::uint64_t record_offset = out.size();
        out.u32(0x06064b50);
        // The record's length without its first 12 bytes: two 2-byte, two 4-byte and four 8-byte
        // fields make 44.
        out.u64(44);
        out.u16(45);
        out.u16(45);
        out.u32(0);
        out.u32(0);
        out.u64(count);
        out.u64(count);
        out.u64(directory_size);
        out.u64(directory_offset);
        out.u32(0x07064b50);
        out.u32(0);
        out.u64(record_offset);
        out.u32(1);
    }
    out.u32(0x06054b50);
    out.u16(0);
    out.u16(0);
    // Without the ZIP64 records the count is cut to 16 bits, so more than 65535 entries need
    // zip64_end.
    out.u16(zip64 ? 0xFFFF : count);
    out.u16(zip64 ? 0xFFFF : count);
    out.u32(zip64 ? marker32 : directory_size);
    out.u32(zip64 ? marker32 : directory_offset);
    out.u16(0);
}

} // namespace

std::vector<std::uint8_t> ZipWriter::finish(bool zip64_end) const {
    Bytes out;
    std::vector<Written> written;
    for (const WriterEntry& entry : m_entries) {
        written.push_back(write_local(out, entry));
    }
    const std::uint64_t directory_offset = out.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Relies on written holding one record per entry in the same order.
        write_central(out, m_entries[i], written[i]);
    }
    write_end(out, m_entries.size(), directory_offset, zip64_end);
    // data() returns a reference, so without the move the whole archive would be copied.
    return std::move(out.data());
}

} // namespace varn::zip::testing
