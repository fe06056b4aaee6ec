#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varn::zip {

/// Reads little-endian fields from a byte range. A read past the end yields zeros and makes the
/// reader fail for good, so a parser can read a whole record and check `ok()` once.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] std::size_t position() const { return m_position; }
    [[nodiscard]] std::size_t remaining() const { return m_ok ? m_bytes.size() - m_position : 0; }

    std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
    std::uint64_t u64() { return little_endian(8); }

    /// The next `count` bytes, or an empty range (and failure) when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        if (!take(count)) {
            return {};
        }
        return m_bytes.subspan(m_position - count, count);
    }

    void skip(std::size_t count) { static_cast<void>(take(count)); }

  private:
    bool take(std::size_t count) {
        if (!m_ok || count > m_bytes.size() - m_position) {
            m_ok = false;
            return false;
        }
        m_position += count;
        return true;
    }

    std::uint64_t little_endian(std::size_t width) {
        if (!take(width)) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) {
            value = (value << 8) | m_bytes[m_position - width + i];
        }
        return value;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    bool m_ok = true;
};

} // namespace varn::zip
