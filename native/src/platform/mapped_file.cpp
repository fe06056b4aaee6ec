// What a mapped file does the same on every OS: it owns its map, which moves with it. Opening,
// unmapping and letting pages go are each OS's own (linux/, windows/).

#include "platform/mapped_file.h"

#include <utility>

namespace varn {

MappedFile::~MappedFile() {
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace varn
