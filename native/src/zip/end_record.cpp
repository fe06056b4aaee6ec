/*
 * Scans back from the end of the archive for the end record and takes the directory's offset, size
 * and count from it, or from a ZIP64 end record when a locator stands right before it. The record
 * that supplied them also sets the limit that the directory must stay below. The location is
 * returned only once it has passed the checks against that limit and against its own entry count.
 */
#include "zip/end_record.h"

#include "zip/byte_reader.h"

#include <algorithm>
#include <optional>

namespace varn::zip {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t max_comment_length = 0xFFFF;
// The smallest central directory record, to bound the entry count by the directory's size.
constexpr std::uint64_t central_header_size = 46;

const std::string not_zip = "The data is not a ZIP archive.";
const std::string multi_disk = "The ZIP archive spans several disks, which is not supported.";

std::uint32_t u32_at(std::span<const std::uint8_t> archive, std::size_t position) {
    ByteReader reader(archive.subspan(position));
    return reader.u32();
}

// The last end record whose comment fits inside the archive; the record may be followed only
// by its comment, but tolerating trailing bytes costs nothing.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> archive) {
    if (archive.size() < end_record_size) {
        return std::nullopt;
    }
    const std::size_t last = archive.size() - end_record_size;
    const std::size_t first = last > max_comment_length ? last - max_comment_length : 0;
    // Visits last down to first, both included: the comparison comes before the decrement, so
    // position 0 is still tried. Starting at last keeps a whole 22-byte record inside the archive
    // for the reads below.
    for (std::size_t position = last + 1; position-- > first;) {
        if (archive[position] != 0x50 || u32_at(archive, position) != end_signature) {
            continue;
        }
        ByteReader comment(archive.subspan(position + 20, 2));
        // In an archive of 100 bytes, a record at 78 with comment length 0 ends at exactly 100 and
        // is taken; with length 5 it would end at 105, so the search goes on backwards.
        if (position + end_record_size + comment.u16() <= archive.size()) {
            return position;
        }
    }
    return std::nullopt;
}

// Reads the ZIP64 end record that the locator just before the end record points to. Returns
// the position of that record, which is where the central directory must end.
std::expected<std::uint64_t, std::string>
read_zip64_end(std::span<const std::uint8_t> archive, std::size_t end_position, DirectoryLocation& location) {
    // Relies on the caller having found the locator's signature 20 bytes before the end record;
    // with fewer bytes there the subtraction would wrap.
    ByteReader locator(archive.subspan(end_position - zip64_locator_size, zip64_locator_size));
    locator.skip(4); // signature
    const std::uint32_t disk = locator.u32();
    const std::uint64_t record_offset = locator.u64();
    const std::uint32_t disk_count = locator.u32();
    if (disk != 0 || disk_count > 1) {
        return std::unexpected(multi_disk);
    }
    // The record has to start before the locator, which also keeps the length of the subspan below
    // from wrapping.
    if (record_offset >= end_position - zip64_locator_size) {
        return std::unexpected(damaged_archive_text("its ZIP64 end record lies outside the archive"));
    }
    ByteReader record(archive.subspan(record_offset, end_position - zip64_locator_size - record_offset));
    const std::uint32_t signature = record.u32();
    record.skip(8 + 4); // record size, versions
    const std::uint32_t this_disk = record.u32();
    const std::uint32_t directory_disk = record.u32();
    const std::uint64_t count_on_disk = record.u64();
    location.count = record.u64();
    location.size = record.u64();
    location.offset = record.u64();
    // Asked once after all the reads, so a record cut off by the locator fails before its disk
    // numbers are judged. The caller drops the half-filled location on failure.
    if (!record.ok() || signature != zip64_end_signature) {
        return std::unexpected(damaged_archive_text("its ZIP64 end record is invalid"));
    }
    if (this_disk != 0 || directory_disk != 0 || count_on_disk != location.count) {
        return std::unexpected(multi_disk);
    }
    return record_offset;
}

} // namespace

std::string damaged_archive_text(const std::string& detail) {
    return "The ZIP archive is damaged: " + detail + ".";
}

std::expected<DirectoryLocation, std::string>
locate_central_directory(std::span<const std::uint8_t> archive) {
    const auto end_position = find_end_record(archive);
    if (!end_position) {
        return std::unexpected(not_zip);
    }
    ByteReader end(archive.subspan(*end_position + 4, end_record_size - 4));
    const std::uint16_t this_disk = end.u16();
    const std::uint16_t directory_disk = end.u16();
    const std::uint16_t count_on_disk = end.u16();
    DirectoryLocation location{.offset = 0, .size = 0, .count = end.u16()};
    location.size = end.u32();
    location.offset = end.u32();
    std::uint64_t directory_end = *end_position;
    // The locator's presence alone decides: the ZIP64 values then replace all three taken from the
    // end record, whose 16-bit disk fields go unchecked because they may hold the placeholder
    // 0xFFFF.
    if (*end_position >= zip64_locator_size &&
        u32_at(archive, *end_position - zip64_locator_size) == zip64_locator_signature) {
        auto zip64_end = read_zip64_end(archive, *end_position, location);
        if (!zip64_end) {
            return std::unexpected(zip64_end.error());
        }
        directory_end = *zip64_end;
    } else if (this_disk != 0 || directory_disk != 0 || count_on_disk != location.count) {
        return std::unexpected(multi_disk);
    }
    // Adding offset and size could overflow, subtracting cannot. With directory_end 1000 and
    // offset 900, a size of 200 exceeds the 100 bytes left and is refused.
    if (location.offset > directory_end || location.size > directory_end - location.offset) {
        return std::unexpected(damaged_archive_text("its central directory lies outside the archive"));
    }
    // A directory of 100 bytes has room for 100 / 46 = 2 records, so a count of 3 is refused.
    if (location.count > location.size / central_header_size) {
        return std::unexpected(
            damaged_archive_text("its central directory is shorter than its entry count says"));
    }
    return location;
}

} // namespace varn::zip
