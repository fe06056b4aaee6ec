#pragma once

#include <cstddef>

namespace varn {

/// Asks the system to back a large block that is about to be filled from start to end (a
/// download) with large pages where it can: a few hundred faults instead of one for every 4 KiB,
/// which is most of the cost of filling fresh memory on some machines. Changes nothing the
/// program can see; does nothing where the system offers no such thing.
void prefer_large_pages(void* block, std::size_t size);

} // namespace varn
