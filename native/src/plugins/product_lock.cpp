#include "plugins/product_lock.h"

#include "base/utf8.h"
#include "platform/system_text.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace varn {

namespace {

// The bundle names that a thread of this process works on.
struct BusyBundles {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> names;
};

BusyBundles& busy_bundles() {
    static BusyBundles busy;
    return busy;
}

void release(const std::string& bundle_name) {
    BusyBundles& busy = busy_bundles();
    {
        const std::lock_guard guard(busy.mutex);
        busy.names.erase(bundle_name);
    }
    busy.released.notify_all();
}

} // namespace

std::string still_running_text(const std::string& product) {
    return "Another install or removal of " + product + " is still running.";
}

std::expected<ProductLock, std::string> ProductLock::acquire(const std::filesystem::path& data_dir,
                                                             const std::string& bundle_name,
                                                             const std::string& product,
                                                             std::chrono::milliseconds wait_limit) {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    BusyBundles& busy = busy_bundles();
    {
        std::unique_lock guard(busy.mutex);
        if (!busy.released.wait_until(guard, deadline, [&] { return !busy.names.contains(bundle_name); })) {
            return std::unexpected(still_running_text(product));
        }
        busy.names.insert(bundle_name);
    }
    const std::filesystem::path folder = data_dir / "locks";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        release(bundle_name);
        return std::unexpected(io_error_text(error));
    }
    // What is left of the wait goes to the other processes' holders.
    const auto left =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    auto file_lock = FileLock::acquire(folder / path_from_utf8(bundle_name + ".lock"),
                                       std::chrono::ceil<std::chrono::milliseconds>(left));
    if (!file_lock) {
        release(bundle_name);
        return std::unexpected(file_lock.error().timed_out ? still_running_text(product)
                                                           : file_lock.error().text);
    }
    return ProductLock(bundle_name, std::move(*file_lock));
}

ProductLock::ProductLock(std::string bundle_name, FileLock file_lock)
    : m_bundle_name(std::move(bundle_name)), m_file_lock(std::move(file_lock)) {}

ProductLock::ProductLock(ProductLock&& other) noexcept
    : m_bundle_name(std::move(other.m_bundle_name)), m_file_lock(std::move(other.m_file_lock)) {
    other.m_bundle_name.clear();
}

ProductLock::~ProductLock() {
    // The file first, so a thread that goes ahead next does not wait for it.
    m_file_lock.reset();
    if (!m_bundle_name.empty()) {
        release(m_bundle_name);
    }
}

std::expected<LockedProduct, std::string> lock_product(const std::filesystem::path& data_dir,
                                                       const std::string& product) {
    auto names = bundle_names_for(product);
    if (!names)
        return std::unexpected(names.error());
    auto lock = ProductLock::acquire(data_dir, names->bundle, product);
    if (!lock)
        return std::unexpected(lock.error());
    return LockedProduct{std::move(*names), std::move(*lock)};
}

} // namespace varn
