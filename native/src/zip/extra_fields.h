#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace varn::zip {

/// What a header's 32-bit size or offset field holds when the value is in the ZIP64 extra field.
inline constexpr std::uint32_t zip64_marker = 0xFFFFFFFF;

/// The extra field that holds the 64-bit sizes and offset of ZIP64.
inline constexpr std::uint16_t zip64_field_id = 0x0001;

/// The data of the first extra field with `id` in a header's extra-field block, if any. A block
/// that ends in a damaged field is read up to that field.
std::optional<std::span<const std::uint8_t>> find_extra_field(std::span<const std::uint8_t> block,
                                                              std::uint16_t id);

/// The 64-bit values of a header whose 32-bit fields hold the ZIP64 marker 0xFFFFFFFF.
struct Zip64Values {
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

/// Replaces each marked field of `values` (those equal to 0xFFFFFFFF on entry) with its value
/// from the ZIP64 extra field, which lists only the marked fields, in this order. Fails (returns
/// false) when a marked field has no value there.
[[nodiscard]] bool apply_zip64_field(std::span<const std::uint8_t> block, Zip64Values& values);

} // namespace varn::zip
