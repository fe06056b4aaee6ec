#pragma once

// bzip2 compresses in independent blocks that start at any bit position, each introduced by a
// 48-bit magic number and carrying its own CRC. Found by that number, a block can be cut out
// and decoded on its own as a one-block stream, so that the blocks of one large entry can be
// decoded on two cores. The magic number may also occur by chance inside a block; such a cut
// fails to decode, and the caller then decodes the two pieces as one.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varn::zip {

/// The bit positions (most significant bit first, as bzip2 counts) of a stream's block starts
/// and of its end-of-stream marker.
struct Bzip2Layout {
    std::uint8_t level = 0;            ///< the header's block size digit, '1' to '9'
    std::vector<std::uint64_t> blocks; ///< candidate block starts, ascending; the first at bit 32
    std::uint64_t end = 0;             ///< the end-of-stream marker, after the last block
};

/// The layout of `data` when it is one bzip2 stream with nothing after it; nothing when it is
/// not (several streams, or a damaged header or end), and the caller should decode it whole.
[[nodiscard]] std::optional<Bzip2Layout> find_bzip2_blocks(std::span<const std::uint8_t> data);

/// A complete one-stream bzip2 file holding the bits [from, to) of `data`, which start with a
/// block's magic number: header, those bits, and an end marker whose stream CRC is that block's
/// CRC (right for a piece that holds one block; a piece of several fails its check).
[[nodiscard]] std::vector<std::uint8_t> block_stream(std::span<const std::uint8_t> data, std::uint8_t level,
                                                     std::uint64_t from, std::uint64_t to);

} // namespace varn::zip
