// The job runner's promise: the failure reported is the one with the lowest index, and every
// job below it runs, however the threads interleave.

#include "zip/parallel_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

namespace varn::zip {
namespace {

TEST(ParallelJobs, reports_the_lowest_failing_index_and_runs_every_job_below_it) {
    for (unsigned threads : {1u, 2u, 4u}) {
        for (int round = 0; round < 20; ++round) {
            // Taken largest index first, so that the higher failure usually happens first.
            std::vector<std::size_t> order(40);
            std::iota(order.rbegin(), order.rend(), std::size_t{0});
            std::mutex mutex;
            std::set<std::size_t> ran;
            const Job job = [&](std::size_t index) -> std::expected<void, std::string> {
                {
                    const std::lock_guard lock(mutex);
                    ran.insert(index);
                }
                if (index % 4 == 0) {
                    std::this_thread::yield();
                }
                if (index == 31 || index == 12 || index == 27) {
                    return std::unexpected("job " + std::to_string(index));
                }
                return {};
            };
            const auto result = run_jobs(order, threads, job);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "job 12") << threads << " threads";
            for (std::size_t index = 0; index <= 12; ++index) {
                EXPECT_TRUE(ran.contains(index)) << index;
            }
        }
    }
}

TEST(ParallelJobs, runs_every_job_once_when_all_succeed) {
    std::vector<std::size_t> order(100);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::atomic<int>> runs(order.size());
    const Job job = [&](std::size_t index) -> std::expected<void, std::string> {
        ++runs[index];
        return {};
    };
    ASSERT_TRUE(run_jobs(order, 2, job).has_value());
    for (const auto& count : runs) {
        EXPECT_EQ(count.load(), 1);
    }
}

} // namespace
} // namespace varn::zip
