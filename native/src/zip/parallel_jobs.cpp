#include "zip/parallel_jobs.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace varn::zip {

namespace {

class JobQueue {
public:
    JobQueue(std::span<const std::size_t> order, const Job& job) : m_order(order), m_job(job) {}

    // Takes jobs until none is left; safe to call from several threads at once.
    void work() {
        for (std::size_t taken = m_next++; taken < m_order.size(); taken = m_next++) {
            const std::size_t index = m_order[taken];
            if (index > m_first_failure.load()) {
                continue;
            }
            auto result = m_job(index);
            if (!result) {
                const std::lock_guard lock(m_mutex);
                if (index < m_first_failure.load()) {
                    m_first_failure = index;
                    m_failure = std::move(result.error());
                }
            }
        }
    }

    std::expected<void, std::string> result() {
        if (m_first_failure.load() == kNone) {
            return {};
        }
        return std::unexpected(std::move(m_failure));
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    std::span<const std::size_t> m_order;
    const Job& m_job;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_first_failure{kNone};
    std::mutex m_mutex;
    std::string m_failure;
};

} // namespace

std::expected<void, std::string> run_jobs(std::span<const std::size_t> order, unsigned threads, const Job& job) {
    JobQueue queue(order, job);
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads && i < order.size(); ++i) {
        try {
            helpers.emplace_back([&queue] { queue.work(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: the ones running share the work
        }
    }
    queue.work();
    helpers.clear(); // joins
    return queue.result();
}

} // namespace varn::zip
