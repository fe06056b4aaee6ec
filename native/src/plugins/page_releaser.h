#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace varn {

/// Calls `release` every `period` on a thread of its own while it lives: a mapped archive's pages
/// are then let go however it is read, also by a decoder that scans an entry before it writes
/// anything (bzip2 looking for its blocks), so that what is held stays within what is read in one
/// period.
class PageReleaser {
  public:
    PageReleaser(std::function<void()> release, std::chrono::milliseconds period);
    /// Stops the thread; the last call of `release` has returned when this does.
    ~PageReleaser();
    PageReleaser(const PageReleaser&) = delete;
    PageReleaser& operator=(const PageReleaser&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

} // namespace varn
