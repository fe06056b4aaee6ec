#include "platform/token_secret.h"

#include "base/utf8.h"

#include <cstdint>

namespace varn {

namespace {

// Decodes the code point of the valid UTF-8 sequence at `pos` and moves `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (byte(i) & 0x3F);
    }
    pos += length;
    return code;
}

void append_unit(std::string& out, std::uint16_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool is_high_surrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::expected<std::string, std::string> encode_token_secret(std::string_view token) {
    const std::string text = utf8_lossy(token);
    std::string secret;
    secret.reserve(text.size() * 2);
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code = next_code_point(text, pos);
        if (code < 0x10000) {
            append_unit(secret, static_cast<std::uint16_t>(code));
        } else {
            append_unit(secret, static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            append_unit(secret, static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    if (secret.size() > max_token_secret_bytes) {
        return std::unexpected(token_too_long_text);
    }
    return secret;
}

std::optional<std::string> decode_token_secret(std::string_view secret) {
    if (secret.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto unit_at = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(secret[2 * i]) |
                                          static_cast<std::uint8_t>(secret[2 * i + 1]) << 8);
    };
    const std::size_t units = secret.size() / 2;
    std::string token;
    token.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t unit = unit_at(i);
        if (is_low_surrogate(unit)) {
            return std::nullopt;
        }
        if (!is_high_surrogate(unit)) {
            append_utf8(token, unit);
            continue;
        }
        if (i + 1 >= units || !is_low_surrogate(unit_at(i + 1))) {
            return std::nullopt;
        }
        append_utf8(token, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
        ++i;
    }
    return token;
}

} // namespace varn
