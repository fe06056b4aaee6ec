#pragma once

#include "plugins/product_name.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace varn {

/// How a new bundle is moved into place: a rename, and when that fails a copy. The installer uses
/// the file system's; tests replace either step to see what a failed move leaves behind.
struct BundleMove {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<std::expected<void, std::string>(const std::filesystem::path& from,
                                                   const std::filesystem::path& to)>
        copy;

    /// A rename on the file system, then `copy_tree`.
    static BundleMove file_system();
};

/// Puts `source` at `destination`. What was at `destination` is first moved to `aside` (a leftover
/// there is removed) and stays there for the caller, which deletes it once the change is recorded;
/// when neither the rename nor the copy succeeds, the partial copy is removed and the old bundle is
/// moved back. A plain file
/// at `destination` is refused with the system's not-a-folder error, and nothing is moved.
[[nodiscard]] std::expected<void, std::string> place_bundle(const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            const std::filesystem::path& aside,
                                                            const BundleMove& move);

} // namespace varn
