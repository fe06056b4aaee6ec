/*
 * Compares the bytes a product needs with what the disk reports free for a folder, and words the
 * refusal with both sizes.
 */
#include "plugins/free_space.h"

#include "base/size_text.h"
#include "platform/system_text.h"

namespace varn {

std::string not_enough_space_text(std::string_view product, std::uint64_t needed,
                                  const std::filesystem::path& folder, std::uint64_t available) {
    return "Not enough free space for " + std::string(product) + ": it needs " + size_text(needed) + " on " +
           path_to_text(folder) + ", and " + size_text(available) + " is free.";
}

std::expected<void, std::string> check_free_space(Disk& disk, const std::filesystem::path& folder,
                                                  std::uint64_t needed, std::string_view product) {
    const auto available = disk.free_space(folder);
    // An exact fit passes: with 500 bytes needed, 500 free is enough and 499 is refused.
    if (available && *available < needed)
        return std::unexpected(not_enough_space_text(product, needed, folder, *available));
    return {};
}

} // namespace varn
