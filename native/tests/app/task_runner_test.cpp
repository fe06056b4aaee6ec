#include "app/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varn {
namespace {

using namespace std::chrono_literals;

TEST(TaskRunner, join_all_returns_only_once_every_task_has_finished) {
    TaskRunner runner;
    std::atomic<int> finished = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(runner.spawn([&finished, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * (i % 3)));
            ++finished;
        }));
    }
    runner.join_all();
    EXPECT_EQ(finished.load(), 8);
    runner.join_all(); // nothing left to wait for
    ASSERT_TRUE(runner.spawn([&finished] { ++finished; }));
    runner.join_all();
    EXPECT_EQ(finished.load(), 9);
}

TEST(TaskRunner, a_runner_that_goes_away_leaves_its_tasks_running) {
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    {
        TaskRunner runner;
        ASSERT_TRUE(runner.spawn([&] {
            while (!release.load())
                std::this_thread::sleep_for(1ms);
            finished = true;
        }));
    }
    release = true;
    for (int i = 0; i < 5000 && !finished.load(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace varn
