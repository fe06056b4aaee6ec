#include "plugins/page_releaser.h"

namespace varn {

PageReleaser::PageReleaser(std::function<void()> release, std::chrono::milliseconds period)
    : m_thread([this, release = std::move(release), period](std::stop_token stop) {
          std::unique_lock lock(m_mutex);
          // Wakes at once when asked to stop; never for anything else.
          while (!m_wake.wait_for(lock, stop, period, [] { return false; }) && !stop.stop_requested())
              release();
      }) {}

PageReleaser::~PageReleaser() {
    m_thread.request_stop();
    m_thread.join();
}

} // namespace varn
