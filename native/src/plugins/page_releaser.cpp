/*
 * Calls one release callback both from a timer thread and from the writer's progress reports; no
 * lock covers both, so the callback must bear overlapping calls.
 */
#include "plugins/page_releaser.h"

namespace varn {

PageReleaser::PageReleaser(std::function<void()> release, std::chrono::milliseconds period,
                           std::uint64_t every)
    : m_release(std::move(release)), m_every(every), m_thread([this, period](std::stop_token stop) {
          std::unique_lock lock(m_mutex);
          // Wakes at once when asked to stop; never for anything else.
          while (!m_wake.wait_for(lock, stop, period, [] { return false; }) && !stop.stop_requested())
              m_release();
      }) {}

PageReleaser::~PageReleaser() {
    m_thread.request_stop();
    m_thread.join();
}

void PageReleaser::written(std::uint64_t total) {
    // One release however far total jumped: going from 0 to 40 MiB with a 16 MiB step releases
    // once, then counts from 40.
    if (total - m_released_at >= m_every) {
        m_released_at = total;
        m_release();
    }
}

} // namespace varn
