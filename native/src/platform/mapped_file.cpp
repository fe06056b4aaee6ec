// What a mapped file does the same on every OS: it owns its map and its open file, which move with
// it. Opening, reading, unmapping, closing and letting pages go are each OS's own (linux/, windows/).

#include "platform/mapped_file.h"

#include <utility>

namespace varn {

MappedFile::~MappedFile() {
    unmap();
    close_file();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_file(std::exchange(other.m_file, no_file)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        unmap();
        close_file();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_file = std::exchange(other.m_file, no_file);
    }
    return *this;
}

} // namespace varn
