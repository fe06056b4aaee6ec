#pragma once

#include <cstddef>

namespace varn {

/// One file built into the executable (see native/tools/embed_files.cpp).
struct EmbeddedFile {
    const char* path;
    const unsigned char* data;
    std::size_t stored_size;
    std::size_t original_size;
    bool brotli; ///< whether `data` is Brotli-compressed
};

} // namespace varn
