#include "plugins/digest.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digest, is_lower_case_hex_sha256) {
    EXPECT_EQ(sha256_hex(bytes_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, matches_ignoring_ascii_case_only_and_trims_nothing) {
    const std::string computed = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case {
        std::string expected;
        bool matches;
    };
    const Case cases[] = {
        {computed, true},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {"Ba7816bF8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015aD", true},
        {computed + " ", false},
        {computed + "\n", false},
        {" " + computed, false},
        {computed.substr(0, 63), false},
        {computed.substr(0, 63) + "e", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_matches(computed, c.expected), c.matches) << c.expected;
    }
}

} // namespace
} // namespace varn
