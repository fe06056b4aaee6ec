#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varn::zip {

/// What a decoded symbol stands for.
enum class SymbolKind : std::uint8_t { Literal, Base, EndOfBlock, Link, Invalid };

/// What one symbol of an alphabet means: a literal value, or a base value (of a length or a
/// distance) with a count of extra bits that follow the code.
struct SymbolMeaning {
    std::uint16_t value = 0;
    SymbolKind kind = SymbolKind::Invalid;
    std::uint8_t extra_bits = 0;
};

/// One step of decoding: the meaning of the code found and how many bits it took.
struct HuffmanEntry {
    std::uint16_t value = 0;
    SymbolKind kind = SymbolKind::Invalid;
    std::uint8_t extra_bits = 0; ///< for a link: the index bits of its subtable
    std::uint8_t length = 0;     ///< bits of the code
};

/// A table's entries as plain values, for decoding loops that keep their state in registers.
struct HuffmanView {
    const HuffmanEntry* entries = nullptr;
    unsigned root_bits = 0;
    std::uint64_t root_mask = 0;

    /// The entry for the code at the start of `bits` (next bit lowest); the caller drops
    /// `length` bits.
    [[nodiscard]] HuffmanEntry lookup(std::uint64_t bits) const {
        HuffmanEntry entry = entries[bits & root_mask];
        if (entry.kind == SymbolKind::Link) {
            const auto index = (bits >> root_bits) & ((std::uint64_t{1} << entry.extra_bits) - 1);
            entry = entries[entry.value + index];
        }
        return entry;
    }
};

/// A canonical Huffman code as a lookup table: the next `root_bits` bits of the stream index a
/// root table, and codes longer than that continue in a subtable. Codes the lengths leave
/// unassigned decode as invalid.
class HuffmanTable {
  public:
    static constexpr unsigned max_length = 15;

    /// Builds the table for code lengths (0 = unused, at most 15) of the symbols whose meanings
    /// are given. Returns false when the lengths over-subscribe the code.
    [[nodiscard]] bool build(std::span<const std::uint8_t> lengths, std::span<const SymbolMeaning> meanings,
                             unsigned root_bits);

    /// The table to decode with; valid until the next `build`.
    [[nodiscard]] HuffmanView view() const { return {m_entries.data(), m_root_bits, m_root_mask}; }

    /// The entry for the code at the start of `bits`; see `HuffmanView::lookup`.
    [[nodiscard]] HuffmanEntry lookup(std::uint64_t bits) const { return view().lookup(bits); }

  private:
    void place(const HuffmanEntry& entry, std::uint32_t code);

    std::vector<HuffmanEntry> m_entries;
    unsigned m_root_bits = 0;
    std::uint64_t m_root_mask = 0;
    // State while building: codes of each length still to place, and the open subtable.
    std::array<std::uint32_t, max_length + 1> m_left{};
    std::uint32_t m_open_prefix = 0;
    std::uint32_t m_subtable = 0;
    unsigned m_sub_bits = 0;
};

} // namespace varn::zip
