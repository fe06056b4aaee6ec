#include "platform/token_secret.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

const std::string over_limit =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(TokenSecret, is_the_token_in_utf16_little_endian_without_terminator) {
    EXPECT_EQ(encode_token_secret("Ab").value(), std::string("A\0b\0", 4));
    EXPECT_EQ(encode_token_secret("\xC3\xA9").value(), std::string("\xE9\0", 2));
    EXPECT_EQ(encode_token_secret("\xF0\x9F\x8E\xB5").value(),
              "\x3C\xD8\xB5\xDF"); // U+1F3B5 as a surrogate pair
    EXPECT_EQ(encode_token_secret("").value(), "");
}

TEST(TokenSecret, holds_at_most_1280_code_units) {
    struct Case {
        std::string token;
        bool fits;
    };
    const Case cases[] = {
        {repeat("a", 1280), true},
        {repeat("a", 1281), false},
        {repeat("\xF0\x9F\x8E\xB5", 640), true}, // 640 pairs = 1,280 units
        {repeat("\xF0\x9F\x8E\xB5", 640) + "a", false},
        {repeat("\xE2\x82\xAC", 1280), true}, // 3 UTF-8 bytes, one unit each
    };
    for (const auto& c : cases) {
        const auto secret = encode_token_secret(c.token);
        if (c.fits) {
            ASSERT_TRUE(secret) << c.token.size();
            EXPECT_EQ(secret->size(), 2560u);
            EXPECT_EQ(decode_token_secret(*secret), c.token);
        } else {
            ASSERT_FALSE(secret) << c.token.size();
            EXPECT_EQ(secret.error(), over_limit);
        }
    }
}

TEST(TokenSecret, round_trips_any_text) {
    for (const char* token :
         {"eyJhbGciOi.J9.x-_", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "tab\there", ""}) {
        EXPECT_EQ(decode_token_secret(encode_token_secret(token).value()), std::string(token));
    }
}

TEST(TokenSecret, an_odd_length_or_invalid_utf16_secret_reads_as_no_token) {
    const std::string unreadable[] = {
        std::string("a\0b", 3),     // odd number of bytes
        std::string("\x3C\xD8", 2), // high surrogate at the end
        std::string("\x3C\xD8"
                    "a\0",
                    4),                     // high surrogate followed by a letter
        std::string("\xB5\xDF", 2),         // low surrogate alone
        std::string("\xB5\xDF\x3C\xD8", 4), // a pair in the wrong order
    };
    for (const auto& secret : unreadable) {
        EXPECT_EQ(decode_token_secret(secret), std::nullopt) << secret.size();
    }
}

} // namespace
} // namespace varn
