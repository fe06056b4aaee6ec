/*
 * Turns the central directory of a ZIP archive held in memory into a list of entries, refusing the
 * whole archive at the first inconsistency. The directory's position and record count come from
 * the end record; each record is then parsed, matched with its local header and given a view of
 * its compressed bytes. Overlap is checked last, because that needs the data range of every entry.
 * The entries' data are spans into the archive, so its bytes must outlive the returned list.
 */
#include "zip/central_directory.h"

#include "zip/byte_reader.h"
#include "zip/end_record.h"
#include "zip/entry_name.h"
#include "zip/extra_fields.h"

#include <algorithm>

namespace varn::zip {

namespace {

// Compared with a little-endian read, so in the archive the bytes are 50 4b 01 02.
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::size_t central_header_size = 46;

// Host systems (high byte of "version made by") whose attributes carry a Unix file mode.
constexpr unsigned host_unix = 3;
constexpr unsigned host_macos = 19;
constexpr std::uint32_t mode_type_mask = 0170000;
constexpr std::uint32_t mode_symlink = 0120000;
constexpr std::uint32_t mode_folder = 0040000;
constexpr std::uint32_t dos_folder_attribute = 0x10;

// A central header's fields that are needed beyond the entry itself.
struct CentralRecord {
    ZipEntry entry;
    // The name's undecoded bytes, viewed in the archive; `attach_data` compares them with the
    // local header's name.
    std::span<const std::uint8_t> raw_name;
    std::uint16_t made_by = 0;
    // The upper 16 bits hold the Unix mode when the host is a Unix one; bit 0x10 is the DOS folder
    // flag.
    std::uint32_t external_attributes = 0;
};

// Needs the decoded name and the final uncompressed size, so it runs after both are set. The tests
// go from strongest to weakest: a trailing slash decides whatever the attributes say.
EntryKind kind_of(const CentralRecord& record) {
    const std::string& name = record.entry.name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return EntryKind::Folder;
    }
    const unsigned host = record.made_by >> 8;
    if (host == host_unix || host == host_macos) {
        // For example, attributes 0x41ED0010 shift down to 0x41ED, and the mask (0xF000) leaves
        // 0x4000, which is `mode_folder`.
        const std::uint32_t type = (record.external_attributes >> 16) & mode_type_mask;
        if (type == mode_symlink) {
            return EntryKind::Symlink;
        }
        if (type == mode_folder) {
            return EntryKind::Folder;
        }
    }
    // Reached for other hosts, and for Unix ones whose mode names neither a link nor a folder. An
    // entry with content stays a file even if the DOS flag is set.
    if ((record.external_attributes & dos_folder_attribute) != 0 && record.entry.uncompressed_size == 0) {
        return EntryKind::Folder;
    }
    return EntryKind::File;
}

std::expected<CentralRecord, std::string> read_central_header(ByteReader& reader, std::size_t index) {
    CentralRecord record;
    ZipEntry& entry = record.entry;
    const std::uint32_t signature = reader.u32();
    record.made_by = reader.u16();
    reader.skip(2); // version needed
    entry.flags = reader.u16();
    entry.method = reader.u16();
    reader.skip(4); // time and date
    entry.crc32 = reader.u32();
    // The header stores the compressed size before the uncompressed one, while the struct lists
    // them the other way round; the second is therefore assigned in its own statement to keep the
    // reads in file order.
    Zip64Values values{.uncompressed_size = 0, .compressed_size = reader.u32(), .local_header_offset = 0};
    values.uncompressed_size = reader.u32();
    const std::uint16_t name_length = reader.u16();
    const std::uint16_t extra_length = reader.u16();
    const std::uint16_t comment_length = reader.u16();
    reader.skip(4); // disk number and internal attributes
    record.external_attributes = reader.u32();
    values.local_header_offset = reader.u32();
    record.raw_name = reader.bytes(name_length);
    const auto extra = reader.bytes(extra_length);
    reader.skip(comment_length);
    // One test covers all the reads above, so nothing they returned may be relied on before this
    // point.
    if (!reader.ok() || signature != central_header_signature) {
        return std::unexpected(
            damaged_archive_text("central directory record " + std::to_string(index + 1) + " is invalid"));
    }
    // Decoded before the ZIP64 step because that step's error text quotes the name.
    entry.name = decode_entry_name(record.raw_name, entry.flags, extra);
    if (!apply_zip64_field(extra, values)) {
        return std::unexpected(
            damaged_archive_text("the ZIP64 sizes of the entry " + quoted_name(entry) + " are missing"));
    }
    // Copied only after the ZIP64 field was applied, since `values` may still hold 32-bit
    // placeholders before that.
    entry.uncompressed_size = values.uncompressed_size;
    entry.compressed_size = values.compressed_size;
    entry.local_header_offset = values.local_header_offset;
    entry.kind = kind_of(record);
    return record;
}

// Whether the sizes and CRC-32 that a local header states agree with the central record. A
// header followed by a data descriptor may leave them zero.
bool local_values_match(ByteReader& header, std::uint16_t local_flags, std::span<const std::uint8_t> extra,
                        const ZipEntry& entry) {
    // `header` must stand at the CRC-32 field, 14 bytes into the local header.
    const std::uint32_t crc = header.u32();
    Zip64Values values{.uncompressed_size = 0, .compressed_size = header.u32(), .local_header_offset = 0};
    values.uncompressed_size = header.u32();
    if ((local_flags & flag_data_descriptor) != 0) {
        return true;
    }
    if (values.compressed_size == zip64_marker && values.uncompressed_size == zip64_marker) {
        ByteReader zip64(find_extra_field(extra, zip64_field_id).value_or(std::span<const std::uint8_t>{}));
        // The ZIP64 field puts the uncompressed size first, the reverse of the header's order.
        // Without the field the reader is empty, its reads fail and the entry is refused.
        values.uncompressed_size = zip64.u64();
        values.compressed_size = zip64.u64();
        if (!zip64.ok()) {
            return false;
        }
    }
    return crc == entry.crc32 && values.compressed_size == entry.compressed_size &&
           values.uncompressed_size == entry.uncompressed_size;
}

// Checks the entry's local header against its central record and finds its data, which must
// end before `data_end` (the start of the central directory).
std::expected<void, std::string> attach_data(std::span<const std::uint8_t> archive, std::uint64_t data_end,
                                             CentralRecord& record) {
    ZipEntry& entry = record.entry;
    const std::string mismatch = damaged_archive_text("the local header of the entry " + quoted_name(entry) +
                                                      " does not match its central directory record");
    // Must come before the subtraction and `subspan` below: an offset past `data_end` would wrap
    // the length around.
    if (entry.local_header_offset >= data_end) {
        return std::unexpected(mismatch);
    }
    ByteReader header(archive.subspan(entry.local_header_offset, data_end - entry.local_header_offset));
    const std::uint32_t signature = header.u32();
    header.skip(2); // version needed
    const std::uint16_t flags = header.u16();
    const std::uint16_t method = header.u16();
    header.skip(4); // time and date
    // A copy of the reader left at the CRC-32, because checking the sizes needs the extra field,
    // which can be found only after reading past them.
    ByteReader values = header;
    header.skip(12);
    const std::uint16_t name_length = header.u16();
    const std::uint16_t extra_length = header.u16();
    const auto name = header.bytes(name_length);
    const auto extra = header.bytes(extra_length);
    // Of the flags, just the encryption bit has to agree. Names are compared as raw bytes, so
    // decoding plays no part.
    if (!header.ok() || signature != local_header_signature || method != entry.method ||
        ((flags ^ entry.flags) & flag_encrypted) != 0 || !std::ranges::equal(name, record.raw_name) ||
        !local_values_match(values, flags, extra, entry)) {
        return std::unexpected(mismatch);
    }
    // With a local header at 1000, 30 fixed bytes, an 8-byte name and no extra field, the data
    // starts at 1038. The local lengths count here, as the local extra field may differ from the
    // central one.
    const std::uint64_t data_offset = entry.local_header_offset + header.position();
    // Written as a subtraction because adding a huge stated size to the offset could overflow and
    // pass.
    if (entry.compressed_size > data_end - data_offset) {
        return std::unexpected(
            damaged_archive_text("the data of the entry " + quoted_name(entry) + " is cut short"));
    }
    entry.data = archive.subspan(data_offset, entry.compressed_size);
    entry.data_offset = data_offset;
    return {};
}

// Entries whose local header and data overlap another's could make one stored byte count
// twice; no archive tool writes them, and they are a known way to build decompression bombs.
std::expected<void, std::string> check_no_overlap(std::span<const std::uint8_t> archive,
                                                  const std::vector<ZipEntry>& entries) {
    // Pointers are sorted rather than the entries, which keeps the caller's list in directory
    // order.
    std::vector<const ZipEntry*> order;
    order.reserve(entries.size());
    for (const ZipEntry& entry : entries) {
        order.push_back(&entry);
    }
    std::ranges::sort(order, {}, &ZipEntry::local_header_offset);
    // Comparing neighbours is enough: if each entry ends no later than the next one starts, no two
    // can overlap.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const ZipEntry& previous = *order[i - 1];
        const auto previous_end =
            static_cast<std::uint64_t>(previous.data.data() - archive.data()) + previous.data.size();
        // Touching is allowed: after data ending at 138, a header at 138 passes and one at 137
        // fails. Two records sharing one local header always fail, as the data ends beyond that
        // header's start.
        if (order[i]->local_header_offset < previous_end) {
            return std::unexpected(damaged_archive_text("the entries " + quoted_name(previous) + " and " +
                                                        quoted_name(*order[i]) + " overlap"));
        }
    }
    return {};
}

} // namespace

std::expected<std::vector<ZipEntry>, std::string>
read_central_directory(std::span<const std::uint8_t> archive) {
    auto location = locate_central_directory(archive);
    if (!location) {
        return std::unexpected(location.error());
    }
    ByteReader reader(archive.subspan(location->offset, location->size));
    std::vector<ZipEntry> entries;
    entries.reserve(location->count);
    // The records have variable length and follow one another, so a single reader runs through
    // them all.
    for (std::size_t index = 0; index < location->count; ++index) {
        auto record = read_central_header(reader, index);
        if (!record) {
            return std::unexpected(record.error());
        }
        // The directory's start is the limit for local headers and data alike.
        if (auto attached = attach_data(archive, location->offset, *record); !attached) {
            return std::unexpected(attached.error());
        }
        entries.push_back(std::move(record->entry));
    }
    if (auto overlap = check_no_overlap(archive, entries); !overlap) {
        return std::unexpected(overlap.error());
    }
    return entries;
}

} // namespace varn::zip
