#include "app/task_runner.h"

#include <system_error>

namespace varn {

TaskRunner::~TaskRunner() {
    for (auto& running : m_running) {
        running.thread.detach();
    }
}

TaskRunner::TaskRunner(ThreadStarter start) : m_start(std::move(start)) {}

std::thread TaskRunner::start_thread(std::function<void()> task) {
    return std::thread(std::move(task));
}

std::expected<void, std::string> TaskRunner::spawn(std::function<void()> task) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = m_start([task = std::move(task), finished] {
            task();
            finished->store(true);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    std::lock_guard lock(m_mutex);
    // Threads whose task has returned are at their very end: joining them takes no time, and the
    // list stays as long as the number of tasks running.
    std::erase_if(m_running, [](Running& running) {
        if (!running.finished->load()) {
            return false;
        }
        running.thread.join();
        return true;
    });
    m_running.push_back({std::move(thread), std::move(finished)});
    return {};
}

void TaskRunner::join_all() {
    for (;;) {
        std::vector<Running> running;
        {
            std::lock_guard lock(m_mutex);
            running.swap(m_running);
        }
        if (running.empty()) {
            return;
        }
        for (auto& each : running) {
            each.thread.join();
        }
    }
}

} // namespace varn
