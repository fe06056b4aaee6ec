#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace varn {
namespace {

TEST(ThreadPriority, is_lowered_for_the_calling_thread_only) {
    if (thread_priority_lowered_by() != 0)
        GTEST_SKIP() << "the tests run at a lowered priority already";
    int lowered = 0;
    std::thread([&lowered] {
        lower_thread_priority();
        lowered = thread_priority_lowered_by();
    }).join();
    EXPECT_GT(lowered, 0);
    EXPECT_EQ(thread_priority_lowered_by(), 0);
}

} // namespace
} // namespace varn
