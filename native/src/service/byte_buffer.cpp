/*
 * Holds a growing byte block in malloc-family memory, which the destructor and move assignment
 * release with free. All growth goes through reserve, with append choosing the size. The size
 * never exceeds the capacity, and a moved-from buffer is empty and can be filled again.
 */
#include "service/byte_buffer.h"

#include "platform/memory_hints.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace varn {

namespace {

constexpr std::size_t smallest_block = std::size_t{64} << 10;
// From this size on a block is worth large pages.
constexpr std::size_t large_block = std::size_t{4} << 20;

} // namespace

ByteBuffer::~ByteBuffer() {
    std::free(m_data);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test a self-move would free the block and keep pointing at it.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void ByteBuffer::reserve(std::size_t capacity) {
    if (capacity <= m_capacity) {
        return;
    }
    // realloc, not a new block and a copy: glibc remaps a large block's pages instead of copying.
    void* grown = std::realloc(m_data, capacity);
    // A failed realloc leaves the old block allocated, and m_data still points to it.
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    m_data = static_cast<std::uint8_t*>(grown);
    m_capacity = capacity;
    if (capacity >= large_block) {
        prefer_large_pages(m_data, m_capacity);
    }
}

void ByteBuffer::append(const void* bytes, std::size_t count) {
    if (count > m_capacity - m_size) {
        if (count > SIZE_MAX - m_size) {
            throw std::bad_alloc();
        }
        const std::size_t needed = m_size + count;
        // One byte added to a full 64 KiB block gives 96 KiB; 200 KiB appended to an empty buffer
        // gives exactly 200 KiB.
        const std::size_t half_again = m_capacity + m_capacity / 2;
        reserve(std::max({needed, half_again, smallest_block}));
    }
    // An empty buffer may have a null m_data, which memcpy must not be given.
    if (count > 0) {
        std::memcpy(m_data + m_size, bytes, count);
        m_size += count;
    }
}

} // namespace varn
