#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace varn::zip {

/// A job by its index; fails with a text.
using Job = std::function<std::expected<void, std::string>(std::size_t)>;

/// Runs `job` for every index in `order`, on up to `threads` threads that take the indices in
/// that order. Once a job fails, jobs with a higher index are no longer started, while those
/// with a lower index still run; the result is the failure with the lowest index. That is the
/// failure a run one job after another in index order would report, whatever the timing.
[[nodiscard]] std::expected<void, std::string> run_jobs(std::span<const std::size_t> order, unsigned threads,
                                                        const Job& job);

} // namespace varn::zip
