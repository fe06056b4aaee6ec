/*
 * Computes SHA-256 through OpenSSL's EVP interface and compares digests written as hexadecimal
 * text. A Sha256 owns one EVP context and an `ok` flag; a failure to set up, copy or update clears
 * the flag, the later updates then do nothing, and hex gives an empty string. sha256_hex takes the
 * same path for bytes that are all at hand.
 */
#include "plugins/digest.h"

#include <openssl/evp.h>

#include <array>

namespace varn {

namespace {

std::string hex_of(std::span<const unsigned char> digest) {
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        // 0xA7 gives "a7": 0xA7 >> 4 is 10, the 'a', and 0xA7 & 0x0F is 7.
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0F]);
    }
    return text;
}

struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    // EVP picks the CPU's SHA instructions where there are some.
    Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, MdContextDeleter> md{EVP_MD_CTX_new()};
    // Must stay declared after `md`: members are initialised in the order of their declaration,
    // and this one uses the context.
    bool ok = md && EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {}

Sha256::Sha256(const Sha256& other) : m_context(std::make_unique<Context>()) {
    // Replaces the fresh state with the hash as far as `other` has got. A source that failed, or
    // whose digest was already taken, makes a copy that has failed too.
    m_context->ok = m_context->ok && other.m_context->ok &&
                    EVP_MD_CTX_copy_ex(m_context->md.get(), other.m_context->md.get()) == 1;
}
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    m_context->ok = m_context->ok && EVP_DigestUpdate(m_context->md.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!m_context->ok || EVP_DigestFinal_ex(m_context->md.get(), digest.data(), &length) != 1) {
        return {};
    }
    m_context->ok = false; // the context is spent
    return hex_of(std::span(digest.data(), length));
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
