// The job runner's promise: the failure reported is the one with the lowest index, and every
// job below it runs, however the threads interleave.

#include "zip/parallel_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
            const Job job = [&](std::size_t index, SpareThreads&) -> std::expected<void, std::string> {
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
            const std::vector<std::uint64_t> memory(order.size(), 1);
            const auto result = run_jobs(order, memory, {threads, 100}, job);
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
    const Job job = [&](std::size_t index, SpareThreads&) -> std::expected<void, std::string> {
        ++runs[index];
        return {};
    };
    const std::vector<std::uint64_t> memory(order.size(), 0);
    ASSERT_TRUE(run_jobs(order, memory, {2, 0}, job).has_value());
    for (const auto& count : runs) {
        EXPECT_EQ(count.load(), 1);
    }
}

TEST(ParallelJobs, jobs_that_together_exceed_the_memory_budget_never_overlap) {
    // Jobs 0 to 3 need 60 of a budget of 100 (one alone exceeds half of it, two exceed it all);
    // the many small ones fit beside any of them; job 4 alone exceeds the whole budget.
    std::vector<std::size_t> order(40);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::uint64_t> memory(order.size(), 1);
    for (std::size_t big = 0; big < 4; ++big) {
        memory[big] = 60;
    }
    memory[4] = 150;
    std::mutex mutex;
    std::uint64_t in_use = 0;
    std::uint64_t peak_without_job_4 = 0;
    bool job_4_had_company = false;
    int runs = 0;
    const Job job = [&](std::size_t index, SpareThreads&) -> std::expected<void, std::string> {
        {
            const std::lock_guard lock(mutex);
            if (index == 4 ? in_use > 0 : in_use >= memory[4]) {
                job_4_had_company = true;
            }
            in_use += memory[index];
            if (index != 4) {
                peak_without_job_4 = std::max(peak_without_job_4, in_use);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(index < 5 ? 20 : 1));
        const std::lock_guard lock(mutex);
        in_use -= memory[index];
        ++runs;
        return {};
    };
    ASSERT_TRUE(run_jobs(order, memory, {2, 100}, job).has_value());
    EXPECT_EQ(runs, 40);
    EXPECT_FALSE(job_4_had_company);
    EXPECT_LE(peak_without_job_4, 61u); // a large job beside a small one at most, never two large ones
}

TEST(ParallelJobs, a_thread_that_runs_out_of_jobs_is_lent_to_a_running_one) {
    const std::vector<std::size_t> order = {0, 1};
    const std::vector<std::uint64_t> memory = {0, 0};
    std::atomic<bool> looked{false};
    bool spare_while_both_busy = true;
    bool spare_once_one_is_done = false;
    const Job job = [&](std::size_t index, SpareThreads& spare) -> std::expected<void, std::string> {
        if (index == 1) {
            while (!looked) { // keeps its thread busy until job 0 has looked for a spare one
                std::this_thread::yield();
            }
            return {};
        }
        spare_while_both_busy = spare.try_take();
        looked = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!spare_once_one_is_done && std::chrono::steady_clock::now() < give_up) {
            spare_once_one_is_done = spare.try_take();
            std::this_thread::yield();
        }
        if (spare_once_one_is_done) {
            spare.give_back();
        }
        return {};
    };
    ASSERT_TRUE(run_jobs(order, memory, {2, 0}, job).has_value());
    EXPECT_FALSE(spare_while_both_busy);
    EXPECT_TRUE(spare_once_one_is_done);
}

} // namespace
} // namespace varn::zip
