#include "plugins/digest.h"

#include <openssl/evp.h>

#include <array>

namespace varn {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // One pass over the buffer; EVP picks the CPU's SHA instructions where there are some.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        return {}; // matches no expected digest, so the check fails safe
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool digest_matches(std::string_view computed, std::string_view expected) {
    if (computed.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < computed.size(); ++i) {
        if (ascii_lower(computed[i]) != ascii_lower(expected[i])) {
            return false;
        }
    }
    return true;
}

} // namespace varn
