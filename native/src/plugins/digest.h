#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace varn {

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters, high nibble first.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

/// SHA-256 of bytes that arrive a piece at a time (a download as it comes in).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    /// Goes on from where `other` is: the bytes given to each after this are their own.
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    /// The digest of everything given, as `sha256_hex` writes it; empty when hashing failed
    /// (which matches no expected digest) or when asked a second time.
    [[nodiscard]] std::string hex();

  private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

/// Whether a computed digest equals the expected one: same length, and every character the same
/// when ASCII letters are compared without regard to case. Nothing is trimmed.
bool digest_matches(std::string_view computed, std::string_view expected);

} // namespace varn
