#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "zip/spare_threads.h"

namespace varn::zip {

/// A job by its index, with the runner's idle threads to borrow from; fails with a text.
using Job = std::function<std::expected<void, std::string>(std::size_t, SpareThreads&)>;

/// How many jobs may run at once: at most `threads`, and only as many as keep the sum of their
/// memory within `memory_budget` (a job larger than the budget runs when it is alone).
struct JobLimits {
    unsigned threads = 1;
    std::uint64_t memory_budget = 0;
};

/// Runs `job` for every index in `order`, on up to `limits.threads` threads that take the
/// indices in that order, skipping ahead past jobs whose memory (`memory[index]`) does not fit
/// beside the running ones. Once a job fails, jobs with a higher index are no longer started,
/// while those with a lower index still run; the result is the failure with the lowest index.
/// That is the failure a run one job after another in index order would report, whatever the
/// timing. A thread that finds no job left becomes a spare thread for the jobs still running.
[[nodiscard]] std::expected<void, std::string> run_jobs(std::span<const std::size_t> order,
                                                        std::span<const std::uint64_t> memory,
                                                        JobLimits limits, const Job& job);

} // namespace varn::zip
