#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace varn::server {

/// SHA-256 over data that arrives in pieces (an archive copied in chunks).
class Sha256 {
  public:
    Sha256();
    void update(std::string_view bytes);
    /// The digest as 64 lower-case hex characters. Call once.
    std::string finish_hex();

  private:
    crypto_hash_sha256_state m_state;
};

/// SHA-256 of `bytes` as 64 lower-case hex characters.
std::string sha256_hex(std::string_view bytes);

} // namespace varn::server
