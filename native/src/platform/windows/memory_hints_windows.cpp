#include "platform/memory_hints.h"

namespace varn {

// Windows hands out large pages only to processes that hold the lock-pages privilege, which a
// desktop application does not have; ordinary pages it is.
void prefer_large_pages(void*, std::size_t) {}

} // namespace varn
