#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varn {

/// Runs command tasks. Each task gets a thread of its own, so a task that waits on a service that
/// never answers cannot hold up any other command. The window never waits for its tasks (they are
/// abandoned on exit); the command line waits for them with `join_all`, so that it exits with no
/// thread still tearing down.
class TaskRunner {
  public:
    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    /// Tasks still running are left to run on.
    ~TaskRunner();

    void spawn(std::function<void()> task);

    /// Returns once every task spawned so far has returned and its thread has ended.
    void join_all();

  private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex m_mutex;
    std::vector<Running> m_running;
};

} // namespace varn
