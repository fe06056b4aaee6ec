#include "zip/parallel_jobs.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace varn::zip {

namespace {

class JobQueue {
  public:
    JobQueue(std::span<const std::size_t> order, std::span<const std::uint64_t> memory, JobLimits limits,
             const Job& job)
        : m_order(order), m_memory(memory), m_budget(limits.memory_budget), m_taken(order.size(), false),
          m_job(job) {}

    // Takes jobs until none is left; safe to call from several threads at once.
    void work() {
        while (const auto index = take()) {
            auto result = m_job(*index, m_spare);
            const std::lock_guard lock(m_mutex);
            m_in_use -= m_memory[*index];
            --m_running;
            if (!result && *index < m_first_failure) {
                m_first_failure = *index;
                m_failure = std::move(result.error());
            }
            m_changed.notify_all();
        }
        m_spare.give_back();
    }

    std::expected<void, std::string> result() {
        if (m_first_failure == none) {
            return {};
        }
        return std::unexpected(std::move(m_failure));
    }

  private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // The next job to run, waiting while every job left is too large to run beside the
    // running ones; nothing when no job is left.
    std::optional<std::size_t> take() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_first_open < m_order.size() && m_taken[m_first_open]) {
                ++m_first_open;
            }
            if (m_first_open == m_order.size()) {
                return std::nullopt;
            }
            for (std::size_t at = m_first_open; at < m_order.size(); ++at) {
                if (m_taken[at]) {
                    continue;
                }
                const std::size_t index = m_order[at];
                if (index > m_first_failure) {
                    m_taken[at] = true; // a run in order would have stopped before it
                    continue;
                }
                if (m_running == 0 || m_in_use + m_memory[index] <= m_budget) {
                    m_taken[at] = true;
                    m_in_use += m_memory[index];
                    ++m_running;
                    return index;
                }
            }
            if (m_running == 0) {
                continue; // everything left was skipped: look again, and find nothing
            }
            m_changed.wait(lock);
        }
    }

    std::span<const std::size_t> m_order;
    std::span<const std::uint64_t> m_memory;
    std::uint64_t m_budget;
    std::vector<bool> m_taken;
    const Job& m_job;
    SpareThreads m_spare;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_first_open = 0; // every position before it is taken
    std::uint64_t m_in_use = 0;
    unsigned m_running = 0;
    std::size_t m_first_failure = none;
    std::string m_failure;
};

} // namespace

std::expected<void, std::string> run_jobs(std::span<const std::size_t> order,
                                          std::span<const std::uint64_t> memory, JobLimits limits,
                                          const Job& job) {
    JobQueue queue(order, memory, limits, job);
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < limits.threads && i < order.size(); ++i) {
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
