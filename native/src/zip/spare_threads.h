#pragma once

#include <semaphore>

namespace varn::zip {

/// The threads of a job runner that have run out of jobs. A job that can share out its own work
/// takes one as a helper while one is free and gives it back after, so that no more threads are
/// busy than the runner was allowed.
class SpareThreads {
  public:
    /// Takes a free thread's place, if one is free now.
    [[nodiscard]] bool try_take() { return m_free.try_acquire(); }

    /// Returns a place: a helper that is done, or a worker with nothing left to do.
    void give_back() { m_free.release(); }

  private:
    std::counting_semaphore<> m_free{0};
};

} // namespace varn::zip
