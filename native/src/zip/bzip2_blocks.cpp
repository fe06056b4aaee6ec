#include "zip/bzip2_blocks.h"

#include <algorithm>
#include <array>

namespace varn::zip {

namespace {

constexpr std::uint64_t block_magic = 0x314159265359;
constexpr std::uint64_t end_magic = 0x177245385090;
constexpr std::uint64_t magic_mask = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t header_bits = 32;
constexpr std::uint64_t crc_bits = 32;

// Reads `count` (at most 32) bits at bit position `position`, most significant first.
std::uint32_t read_bits(std::span<const std::uint8_t> data, std::uint64_t position, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position) {
        value = (value << 1) | ((data[position / 8] >> (7 - position % 8)) & 1);
    }
    return value;
}

// 48 bits at bit position `position`, which lies at least 48 bits before the end.
std::uint64_t read_48(std::span<const std::uint8_t> data, std::uint64_t position) {
    std::uint64_t window = 0;
    const std::size_t first = position / 8;
    for (std::size_t i = first; i < first + 7 && i < data.size(); ++i) {
        window |= std::uint64_t{data[i]} << (8 * (7 - (i - first)));
    }
    return (window << (position % 8)) >> 16;
}

// A magic number that starts at bit offset k within a byte covers the next byte whole, and that
// byte's value depends only on k. Only bytes equal to one of these sixteen values (two magic
// numbers, eight offsets) can be where a magic number lies, which skips most bytes at once.
class MagicFilter {
  public:
    MagicFilter() {
        for (unsigned offset = 0; offset < 8; ++offset) {
            for (const std::uint64_t magic : {block_magic, end_magic}) {
                const unsigned skipped = offset == 0 ? 0 : 8 - offset;
                m_value[magic == block_magic ? 0 : 1][offset] =
                    static_cast<std::uint8_t>(magic >> (40 - skipped));
                m_candidate[static_cast<std::uint8_t>(magic >> (40 - skipped))] = true;
            }
        }
    }

    [[nodiscard]] bool may_hold_magic(std::uint8_t value) const { return m_candidate[value]; }

    struct Starts {
        std::array<std::uint64_t, 8> positions{};
        std::size_t count = 0;
        [[nodiscard]] const std::uint64_t* begin() const { return positions.data(); }
        [[nodiscard]] const std::uint64_t* end() const { return positions.data() + count; }
    };

    // The bit positions where a magic number would start if `value`, at `byte`, is its first
    // whole byte.
    [[nodiscard]] Starts starts(std::size_t byte, std::uint8_t value) const {
        Starts starts;
        for (unsigned offset = 0; offset < 8; ++offset) {
            if (m_value[0][offset] != value && m_value[1][offset] != value) {
                continue;
            }
            if (offset == 0) {
                starts.positions[starts.count++] = std::uint64_t{byte} * 8;
            } else if (byte > 0) {
                starts.positions[starts.count++] = (std::uint64_t{byte} - 1) * 8 + offset;
            }
        }
        return starts;
    }

  private:
    std::array<std::array<std::uint8_t, 8>, 2> m_value{};
    std::array<bool, 256> m_candidate{};
};

// Appends bits most significant first.
class BitWriter {
  public:
    explicit BitWriter(std::size_t capacity) { m_bytes.reserve(capacity); }

    void put(std::uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            m_pending = static_cast<std::uint8_t>((m_pending << 1) | ((value >> i) & 1));
            if (++m_count == 8) {
                m_bytes.push_back(m_pending);
                m_count = 0;
            }
        }
    }

    // Appends the bits [from, to) of `data`; the writer must be at a byte boundary.
    void copy(std::span<const std::uint8_t> data, std::uint64_t from, std::uint64_t to) {
        const unsigned shift = from % 8;
        std::size_t byte = from / 8;
        std::uint64_t whole = (to - from) / 8;
        for (; whole > 0; --whole, ++byte) {
            const unsigned next = shift == 0 ? 0 : data[byte + 1] >> (8 - shift);
            m_bytes.push_back(static_cast<std::uint8_t>((data[byte] << shift) | next));
        }
        const std::uint64_t rest = (to - from) % 8;
        put(read_bits(data, to - rest, static_cast<unsigned>(rest)), static_cast<unsigned>(rest));
    }

    std::vector<std::uint8_t> finish() {
        if (m_count > 0) {
            put(0, 8 - m_count);
        }
        return std::move(m_bytes);
    }

  private:
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t m_pending = 0;
    unsigned m_count = 0;
};

} // namespace

std::optional<Bzip2Layout> find_bzip2_blocks(std::span<const std::uint8_t> data) {
    if (data.size() < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' ||
        data[3] > '9') {
        return std::nullopt;
    }
    Bzip2Layout layout;
    layout.level = data[3];
    std::vector<std::uint64_t> ends;
    const MagicFilter filter;
    const std::uint64_t total_bits = std::uint64_t{data.size()} * 8;
    for (std::size_t byte = 0; byte < data.size(); ++byte) {
        if (!filter.may_hold_magic(data[byte])) {
            continue;
        }
        for (const std::uint64_t start : filter.starts(byte, data[byte])) {
            if (start < header_bits || start + 48 > total_bits) {
                continue;
            }
            const std::uint64_t found = read_48(data, start);
            if (found == block_magic) {
                layout.blocks.push_back(start);
            } else if (found == end_magic) {
                ends.push_back(start);
            }
        }
    }
    std::ranges::sort(layout.blocks);
    std::ranges::sort(ends);
    // One stream only: the first block right after the header, one end marker after the last
    // block, and nothing after it but its CRC and the padding to a whole byte.
    if (layout.blocks.empty() || layout.blocks.front() != header_bits || ends.empty() ||
        ends.front() < layout.blocks.back()) {
        return std::nullopt;
    }
    layout.end = ends.back();
    const std::uint64_t tail = total_bits - layout.end;
    if (tail < 48 + crc_bits || tail - 48 - crc_bits >= 8) {
        return std::nullopt;
    }
    return layout;
}

std::vector<std::uint8_t> block_stream(std::span<const std::uint8_t> data, std::uint8_t level,
                                       std::uint64_t from, std::uint64_t to) {
    BitWriter out((to - from) / 8 + 32);
    out.put('B', 8);
    out.put('Z', 8);
    out.put('h', 8);
    out.put(level, 8);
    out.copy(data, from, to);
    out.put(end_magic, 48);
    out.put(read_bits(data, from + 48, static_cast<unsigned>(crc_bits)), static_cast<unsigned>(crc_bits));
    return out.finish();
}

} // namespace varn::zip
