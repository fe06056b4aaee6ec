// A holder of a product's lock or of the registry's lock that never lets go: the next install,
// removal or registry change gives up after its wait with a text that says why, and changes
// nothing. The holders here are other open files of the lock files, which exclude each other the
// way other processes do.

#include "platform/file_lock.h"
#include "plugins/product_lock.h"
#include "plugins/registry.h"
#include "support/test_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace varn {
namespace {

using namespace std::chrono_literals;

TEST(LockWait, a_product_held_elsewhere_is_given_up_after_the_wait) {
    test::TempLocations home;
    {
        // Held by this process: another thread waits on it.
        auto held = ProductLock::acquire(home.locations().data_dir, "VARN Prism.vst3", "VARN Prism");
        ASSERT_TRUE(held) << held.error();
        auto waiter = std::async(std::launch::async, [&] {
            return ProductLock::acquire(home.locations().data_dir, "VARN Prism.vst3", "VARN Prism", 200ms);
        });
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        const auto refused = waiter.get();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Another install or removal of VARN Prism is still running.");
        // Another product goes ahead.
        EXPECT_TRUE(ProductLock::acquire(home.locations().data_dir, "Drift.vst3", "Drift", 200ms));
    }
    {
        // Held through another open file of its lock file, as another process holds it.
        auto other_process =
            FileLock::acquire(home.locations().data_dir / "locks" / "VARN Prism.vst3.lock", 1s);
        ASSERT_TRUE(other_process);
        const auto refused =
            ProductLock::acquire(home.locations().data_dir, "VARN Prism.vst3", "VARN Prism", 300ms);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Another install or removal of VARN Prism is still running.");
    }
    EXPECT_TRUE(ProductLock::acquire(home.locations().data_dir, "VARN Prism.vst3", "VARN Prism", 1s));
}

TEST(LockWait, a_registry_held_elsewhere_is_given_up_after_the_wait_and_left_as_it_was) {
    test::TempLocations home;
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"prism", "1.0"}}));
    auto lock_path = home.installed_path();
    lock_path += ".lock";
    {
        auto other_process = FileLock::acquire(lock_path, 1s);
        ASSERT_TRUE(other_process);
        const auto changed = change_registry(
            system_disk(), home.installed_path(),
            [](InstalledRegistry& registry) { registry["drift"] = "2.0"; }, 200ms);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error(), registry_busy_text);
        EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "1.0"}}));
    }
    EXPECT_TRUE(change_registry(system_disk(), home.installed_path(),
                                [](InstalledRegistry& registry) { registry["drift"] = "2.0"; }));
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"drift", "2.0"}, {"prism", "1.0"}}));
}

} // namespace
} // namespace varn
