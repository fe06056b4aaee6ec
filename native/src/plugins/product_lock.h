#pragma once

#include "platform/file_lock.h"
#include "plugins/lock_wait.h"
#include "plugins/product_name.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace varn {

/// "Another install or removal of PRODUCT is still running."
std::string still_running_text(const std::string& product);

/// Keeps the changes to one product's bundle apart: two installs of the same product would share
/// the staging folder and the destination. Held in this process (a set of busy bundle names) and
/// across processes (a lock file per bundle name in the data folder's "locks" folder); changes to
/// other products go ahead side by side.
class ProductLock {
  public:
    /// Waits until no other holder works on `bundle_name`, whose lock file lies in the "locks"
    /// folder of `data_dir`, for at most `wait_limit`; then fails with `still_running_text` of
    /// `product`. Fails with the I/O error's text when the lock file cannot be made.
    [[nodiscard]] static std::expected<ProductLock, std::string>
    acquire(const std::filesystem::path& data_dir, const std::string& bundle_name, const std::string& product,
            std::chrono::milliseconds wait_limit = lock_wait_limit);

    ProductLock(ProductLock&& other) noexcept;
    ProductLock& operator=(ProductLock&&) = delete;
    ~ProductLock();

  private:
    ProductLock(std::string bundle_name, FileLock file_lock);
    std::string m_bundle_name; ///< empty when moved from
    std::optional<FileLock> m_file_lock;
};

/// One product's bundle names with its lock held: what every change to its bundle, and every
/// reading of it that must not meet a change halfway, begins with.
struct LockedProduct {
    BundleNames names;
    ProductLock lock;
};

/// The bundle names of `product` and its lock in the data folder `data_dir`, taken as
/// `ProductLock::acquire` takes it. Fails with the name's or the lock's text.
[[nodiscard]] std::expected<LockedProduct, std::string> lock_product(const std::filesystem::path& data_dir,
                                                                     const std::string& product);

} // namespace varn
