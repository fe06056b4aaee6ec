#pragma once

#include <functional>

namespace varn {

/// Runs command tasks. Each task gets a thread of its own, so a task that waits on a service that
/// never answers cannot hold up any other command; tasks are detached and never awaited.
class TaskRunner {
  public:
    void spawn(std::function<void()> task);
};

} // namespace varn
