/*
 * Checks SHA-256 digests as hex text, computed in one call or piece by piece, and the comparison
 * of a computed digest with an expected one. The one-call sha256_hex is tied to known values first
 * and then serves as the reference for the incremental Sha256. Reading the digest with hex()
 * spends the object, so it has to come after the last update.
 */
#include "plugins/digest.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digest, is_lower_case_hex_sha256) {
    EXPECT_EQ(sha256_hex(bytes_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, given_in_pieces_is_the_digest_of_the_whole_and_is_handed_out_once) {
    Sha256 empty;
    EXPECT_EQ(empty.hex(), sha256_hex(bytes_of("")));
    EXPECT_EQ(empty.hex(), ""); // spent: matches no expected digest

    std::string whole;
    Sha256 pieces;
    // Piece lengths run from 0 to 130 bytes, so pieces are empty, shorter than SHA-256's 64-byte
    // block, or long enough to span blocks.
    for (int i = 0; i < 1000; ++i) {
        const std::string piece(static_cast<std::size_t>(i % 131), static_cast<char>('a' + i % 26));
        pieces.update(bytes_of(piece));
        whole += piece;
    }
    EXPECT_EQ(pieces.hex(), sha256_hex(bytes_of(whole)));
}

TEST(Digest, a_copy_goes_on_from_the_bytes_given_so_far_apart_from_the_original) {
    Sha256 original;
    // Seven bytes do not fill a block, so the copy has to take over the buffered bytes as well as
    // the hash state.
    original.update(bytes_of("shared "));
    Sha256 copy(original);
    original.update(bytes_of("original"));
    copy.update(bytes_of("copy"));
    EXPECT_EQ(copy.hex(), sha256_hex(bytes_of("shared copy")));
    EXPECT_EQ(original.hex(), sha256_hex(bytes_of("shared original")));
    EXPECT_EQ(Sha256(original).hex(), ""); // a spent digest stays spent in its copies
}

TEST(Digest, matches_ignoring_ascii_case_only_and_trims_nothing) {
    const std::string computed = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case {
        std::string expected;
        bool matches;
    };
    // Besides letter case nothing is forgiven: added whitespace, a digest cut to 63 digits, a
    // changed last digit and an empty text are all mismatches.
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
