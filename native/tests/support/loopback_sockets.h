#pragma once

#include <cstdint>
#include <string>

namespace varn::test {

/// A loopback port that accepts connections (the system completes them) and never answers.
class SilentListener {
  public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    /// "http://127.0.0.1:PORT".
    std::string base_url() const;

  private:
    std::intptr_t m_socket = -1; ///< the system's socket handle
    int m_port = 0;
};

/// "http://127.0.0.1:PORT" for a port that nothing listens on (connections are refused).
std::string unreachable_base_url();

} // namespace varn::test
