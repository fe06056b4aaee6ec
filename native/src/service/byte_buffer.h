#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varn {

/// A growable block of bytes for a response body. Unlike a string it grows in place where the
/// allocator can (glibc moves a large block's pages rather than copying them), so a download is
/// never held twice while it grows; with its size known up front it is allocated once. A large
/// block asks for large pages, which makes filling it several times faster on some machines.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    /// Makes room for `capacity` bytes in all. Throws std::bad_alloc when there is no memory.
    void reserve(std::size_t capacity);
    /// Appends the bytes, growing by half again when full. Throws std::bad_alloc when there is no
    /// memory; the buffer is then as it was.
    void append(const void* bytes, std::size_t count);

    [[nodiscard]] const std::uint8_t* data() const { return m_data; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
    [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

  private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace varn
