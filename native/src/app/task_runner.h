#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varn {

/// Runs command tasks. Each task gets a thread of its own, so a task that waits on a service that
/// never answers cannot hold up any other command. The window never waits for its tasks (they are
/// abandoned on exit); the command line waits for them with `join_all`, so that it exits with no
/// thread still tearing down.
class TaskRunner {
  public:
    /// Starts a thread running the task; throws std::system_error when the system has none to give.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit TaskRunner(ThreadStarter start = start_thread);
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    /// Tasks still running are left to run on.
    ~TaskRunner();

    /// Starts the task on a thread of its own; the system's text when no thread could be started
    /// (the task then never runs).
    [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task);

    /// Returns once every task spawned so far has returned and its thread has ended.
    void join_all();

    static std::thread start_thread(std::function<void()> task);

  private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    ThreadStarter m_start;
    std::mutex m_mutex;
    std::vector<Running> m_running;
};

} // namespace varn
