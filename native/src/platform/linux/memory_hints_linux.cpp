#include "platform/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace varn {

void prefer_large_pages(void* block, std::size_t size) {
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    // Only the whole large pages inside the block; the advice is for pages the block owns alone.
    const std::uintptr_t start = (first + large_page - 1) & ~(large_page - 1);
    const std::uintptr_t end = (first + size) & ~(large_page - 1);
    if (end > start) {
        // A kernel without transparent huge pages refuses the advice; the block works the same.
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
}

} // namespace varn
