#include "app/task_runner.h"

#include <thread>

namespace varn {

void TaskRunner::spawn(std::function<void()> task) {
    std::thread(std::move(task)).detach();
}

} // namespace varn
