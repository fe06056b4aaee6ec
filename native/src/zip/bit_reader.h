#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace varn::zip {

/// Reads a deflate bit stream (least significant bit first) from bytes held in memory. Past the
/// end of the input it supplies zero bits and remembers that it did, so a decoder can run its
/// fast loop without bounds checks and ask `overran()` at block ends.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> input)
        : m_next(input.data()), m_end(input.data() + input.size()) {}

    /// Makes at least 56 bits available.
    void refill() {
        if (m_end - m_next >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_next, sizeof word);
            if constexpr (std::endian::native == std::endian::big) {
                word = byteswap(word);
            }
            m_bits |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 56) {
            std::uint64_t byte = 0;
            if (m_next < m_end) {
                byte = *m_next++;
            } else {
                ++m_overrun;
            }
            m_bits |= byte << m_count;
            m_count += 8;
        }
    }

    /// The buffered bits, next bit lowest.
    [[nodiscard]] std::uint64_t bits() const { return m_bits; }

    void drop(unsigned count) {
        m_bits >>= count;
        m_count -= count;
    }

    /// Takes `count` bits (at most 32, and no more than `refill` made available).
    std::uint32_t take(unsigned count) {
        const auto value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << count) - 1));
        drop(count);
        return value;
    }

    /// Whether bits beyond the end of the input have been consumed.
    [[nodiscard]] bool overran() const { return m_overrun * 8 > m_count; }

    /// Skips to the next byte boundary and returns the input from there on, leaving the reader
    /// empty; nothing when the input ended before that boundary.
    std::optional<std::span<const std::uint8_t>> align_to_byte() {
        drop(m_count % 8);
        const std::uint32_t buffered = m_count / 8;
        if (buffered < m_overrun) {
            return std::nullopt;
        }
        const std::uint8_t* position = m_next - (buffered - m_overrun);
        restart(position);
        return std::span<const std::uint8_t>(position, m_end);
    }

    /// Continues reading at `position`, which lies inside the input.
    void restart(const std::uint8_t* position) {
        m_next = position;
        m_bits = 0;
        m_count = 0;
        m_overrun = 0;
    }

  private:
    static std::uint64_t byteswap(std::uint64_t value) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) {
            swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
        }
        return swapped;
    }

    const std::uint8_t* m_next;
    const std::uint8_t* m_end;
    std::uint64_t m_bits = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_overrun = 0;
};

} // namespace varn::zip
