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
/// there is removed) and deleted only once the new bundle is in place; when neither the rename nor
/// the copy succeeds, the partial copy is removed and the old bundle is moved back. A plain file
/// at `destination` is refused with the system's not-a-folder error, and nothing is moved.
[[nodiscard]] std::expected<void, std::string> place_bundle(const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            const std::filesystem::path& aside,
                                                            const BundleMove& move);

/// Puts right what an install of the product named by `names` that was cut short (the process
/// killed, the power gone, a restore that failed) left in `vst3_dir`: a kept-aside old bundle comes
/// back when nothing is at the bundle's place and is deleted when something is; a staging folder is
/// deleted. Runs under the product's lock before an install or removal touches anything else. The
/// error is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> recover_leftovers(const std::filesystem::path& vst3_dir,
                                                                 const BundleNames& names);

} // namespace varn
