#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "zip/zip_archive.h"

namespace varn::zip {

/// Hands a large file's content to its observer on a thread of its own while the file's own
/// thread goes on decoding and writing: observing (hashing, say) then costs the greater of the
/// two instead of their sum, and on a machine with cores to spare nothing at all. When no
/// thread can be started the observer is fed in place. The pieces reach it in order either way.
///
/// When the helper falls a few pieces behind, `update` waits for it rather than taking the work
/// back: the hash cannot be dropped, and a waiting writer leaves its core to the helper, whereas
/// taking the work back leaves the writer alone with both. With one core kept busy by another
/// program, taking it back made the benchmark's stored install 45 % slower (0.74 s to 1.07 s).
class PipelinedObserver final : public FileContentObserver {
  public:
    explicit PipelinedObserver(FileContentObserver& next);
    ~PipelinedObserver() override;
    PipelinedObserver(const PipelinedObserver&) = delete;
    PipelinedObserver& operator=(const PipelinedObserver&) = delete;

    void update(std::span<const std::uint8_t> bytes) override;
    void finish() override;

  private:
    void feed_pieces();
    void stop_helper(bool abandon);

    FileContentObserver& m_next;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_pending;
    std::vector<std::vector<std::uint8_t>> m_unused; // buffers to take the next pieces
    std::size_t m_in_flight = 0;                     // pending, or being fed by the helper
    bool m_closed = false;
    bool m_abandoned = false;
    std::jthread m_helper;
};

} // namespace varn::zip
