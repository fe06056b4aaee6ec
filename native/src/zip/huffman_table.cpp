/*
 * Builds the lookup table of a canonical Huffman code from nothing but its code lengths. `build`
 * derives the first code of each length and hands the codes to `place` in canonical order, and
 * `place` depends on that order to finish one subtable before it opens the next.
 */
#include "zip/huffman_table.h"

#include <array>

namespace varn::zip {

namespace {

constexpr unsigned max_length = HuffmanTable::max_length;

// The stream delivers a code's first bit into the lowest position, so a table index is the code
// reversed: 110 becomes 011.
std::uint32_t reverse_bits(std::uint32_t code, unsigned length) {
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 1) | ((code >> i) & 1);
    }
    return reversed;
}

// Index bits of the subtable that starts with a code of `length`: just enough for the codes
// still to come that share its root prefix (canonical codes fill a prefix before moving on).
unsigned subtable_bits(unsigned length, unsigned root_bits,
                       const std::array<std::uint32_t, max_length + 1>& left) {
    // With 10 root bits, one 11-bit code and two 12-bit codes left, 1 index bit leaves 2 - 1 = 1
    // free slot. That doubles to 2 slots at 12 bits, which the two codes fill, so the result is 2.
    unsigned bits = length - root_bits;
    int room = 1 << bits;
    while (bits + root_bits < max_length) {
        room -= static_cast<int>(left[bits + root_bits]);
        if (room <= 0) {
            break;
        }
        ++bits;
        room <<= 1;
    }
    return bits;
}

} // namespace

bool HuffmanTable::build(std::span<const std::uint8_t> lengths, std::span<const SymbolMeaning> meanings,
                         unsigned root_bits) {
    std::array<std::uint32_t, max_length + 1> count{};
    for (const std::uint8_t length : lengths) {
        ++count[length];
    }
    // Unused symbols have no code; counting them would shift the first code of length 1.
    count[0] = 0;
    int room = 1;
    std::array<std::uint32_t, max_length + 1> next_code{};
    for (unsigned length = 1; length <= max_length; ++length) {
        // The number of codes of this length still free. Three codes of length 1 give 2 - 3 = -1
        // and are refused, while room left at the end is accepted.
        room = (room << 1) - static_cast<int>(count[length]);
        if (room < 0) {
            return false;
        }
        next_code[length] = (next_code[length - 1] + count[length - 1]) << 1;
    }
    m_root_bits = root_bits;
    m_root_mask = (std::uint64_t{1} << root_bits) - 1;
    m_entries.assign(std::size_t{1} << root_bits, HuffmanEntry{});
    m_left = count;
    m_open_prefix = ~std::uint32_t{0};
    // Canonical order (by length, then symbol) keeps the long codes of one prefix together.
    for (unsigned length = 1; length <= max_length; ++length) {
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) {
                const SymbolMeaning& meaning = meanings[symbol];
                place({meaning.value, meaning.kind, meaning.extra_bits, static_cast<std::uint8_t>(length)},
                      next_code[length]++);
                // Lowered only after `place`, because `subtable_bits` has to count the code being
                // placed.
                --m_left[length];
            }
        }
    }
    return true;
}

void HuffmanTable::place(const HuffmanEntry& entry, std::uint32_t code) {
    const unsigned length = entry.length;
    if (length <= m_root_bits) {
        // A short code fills each slot whose low bits match it: a 3-bit code with index 3 takes
        // slots 3, 11, 19 and so on.
        for (std::uint32_t i = reverse_bits(code, length); i <= m_root_mask; i += 1u << length) {
            m_entries[i] = entry;
        }
        return;
    }
    const unsigned low_bits = length - m_root_bits;
    const std::uint32_t prefix = reverse_bits(code >> low_bits, m_root_bits);
    if (prefix != m_open_prefix) {
        m_open_prefix = prefix;
        m_sub_bits = subtable_bits(length, m_root_bits, m_left);
        m_subtable = static_cast<std::uint32_t>(m_entries.size());
        m_entries[prefix] = HuffmanEntry{static_cast<std::uint16_t>(m_subtable), SymbolKind::Link,
                                         static_cast<std::uint8_t>(m_sub_bits), 0};
        m_entries.resize(m_entries.size() + (std::size_t{1} << m_sub_bits));
    }
    for (std::uint32_t i = reverse_bits(code & ((1u << low_bits) - 1), low_bits); i < (1u << m_sub_bits);
         i += 1u << low_bits) {
        m_entries[m_subtable + i] = entry;
    }
}

} // namespace varn::zip
