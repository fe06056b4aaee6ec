#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace varn {

/// Lets go of a mapped archive's pages while an extraction reads it: every `period`, on a thread
/// of its own while it lives, and each time the extraction has written another `every` bytes.
/// The pages are then let go however the archive is read, also by a decoder that scans an entry
/// before it writes anything (bzip2 looking for its blocks), so that what is held stays within
/// what is read in one period or in `every` bytes written.
class PageReleaser {
  public:
    /// What the installer holds of an archive stays about 16 MiB; the period bounds what is
    /// read without anything written meanwhile.
    static constexpr std::uint64_t default_every = std::uint64_t{16} << 20;
    static constexpr std::chrono::milliseconds default_period{50};

    explicit PageReleaser(std::function<void()> release, std::chrono::milliseconds period = default_period,
                          std::uint64_t every = default_every);
    /// Stops the thread; the last call of `release` has returned when this does.
    ~PageReleaser();
    PageReleaser(const PageReleaser&) = delete;
    PageReleaser& operator=(const PageReleaser&) = delete;

    /// Told the bytes written so far, one call at a time (from any thread): every method but a
    /// stored file that does not compress writes as much as it reads, or more, so the bytes
    /// written pace the release of what was read.
    void written(std::uint64_t total);

  private:
    std::function<void()> m_release;
    std::uint64_t m_every;
    std::uint64_t m_released_at = 0;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

} // namespace varn
