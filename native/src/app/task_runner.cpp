#include "app/task_runner.h"

namespace varn {

TaskRunner::~TaskRunner() {
    for (auto& running : m_running) {
        running.thread.detach();
    }
}

void TaskRunner::spawn(std::function<void()> task) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([task = std::move(task), finished] {
        task();
        finished->store(true);
    });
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
