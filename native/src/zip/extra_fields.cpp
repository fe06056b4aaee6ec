/*
 * Walks a header's extra-field block, a run of records made of id, size and data, and uses that
 * walk to fill in ZIP64 sizes and offsets.
 */
#include "zip/extra_fields.h"

#include "zip/byte_reader.h"

namespace varn::zip {

std::optional<std::span<const std::uint8_t>> find_extra_field(std::span<const std::uint8_t> block,
                                                              std::uint16_t id) {
    ByteReader reader(block);
    while (reader.remaining() >= 4) {
        const std::uint16_t field_id = reader.u16();
        const std::uint16_t size = reader.u16();
        const auto data = reader.bytes(size);
        // A size that reaches past the block ends the search, so nothing behind the damaged field
        // is looked at.
        if (!reader.ok()) {
            break;
        }
        if (field_id == id) {
            return data;
        }
    }
    return std::nullopt;
}

bool apply_zip64_field(std::span<const std::uint8_t> block, Zip64Values& values) {
    std::uint64_t* const fields[] = {&values.uncompressed_size, &values.compressed_size,
                                     &values.local_header_offset};
    const auto field = find_extra_field(block, zip64_field_id);
    // Without a ZIP64 field the reader is empty: a marked value then fails, while a header with no
    // marked value still succeeds.
    ByteReader reader(field.value_or(std::span<const std::uint8_t>{}));
    for (std::uint64_t* value : fields) {
        if (*value == zip64_marker) {
            *value = reader.u64();
            if (!reader.ok()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace varn::zip
