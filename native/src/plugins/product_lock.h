#pragma once

#include "platform/file_lock.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace varn {

/// Keeps the changes to one product's bundle apart: two installs of the same product would share
/// the staging folder and the destination. Held in this process (a set of busy bundle names) and
/// across processes (a lock file per bundle name in the data folder's "locks" folder); changes to
/// other products go ahead side by side.
class ProductLock {
  public:
    /// Waits until no other holder works on `bundle_name`, whose lock file lies in the "locks"
    /// folder of `data_dir`. Fails with the I/O error's text when the lock file cannot be made.
    [[nodiscard]] static std::expected<ProductLock, std::string>
    acquire(const std::filesystem::path& data_dir, const std::string& bundle_name);

    ProductLock(ProductLock&& other) noexcept;
    ProductLock& operator=(ProductLock&&) = delete;
    ~ProductLock();

  private:
    ProductLock(std::string bundle_name, FileLock file_lock);
    std::string m_bundle_name; ///< empty when moved from
    std::optional<FileLock> m_file_lock;
};

} // namespace varn
