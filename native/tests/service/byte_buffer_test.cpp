/*
 * Exercises the growing byte buffer through appends, reservation and moves, comparing its content
 * with a plain string and its data pointer with an earlier one to tell whether the block was
 * moved.
 */
#include "service/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace varn {
namespace {

TEST(ByteBuffer, appends_keep_every_byte_in_order_across_growth) {
    ByteBuffer buffer;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        // The number makes a lost or misplaced piece visible, and the 0 to 96 letters after it
        // vary the length, so that growth falls at different points within a piece.
        const std::string piece = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        buffer.append(piece.data(), piece.size());
        expected += piece;
    }
    // An append of length 0 must change nothing.
    buffer.append("", 0);
    EXPECT_EQ(buffer.text(), expected);
    EXPECT_EQ(buffer.size(), expected.size());
    EXPECT_GE(buffer.capacity(), buffer.size());
}

TEST(ByteBuffer, a_reserved_buffer_is_filled_without_moving) {
    ByteBuffer buffer;
    buffer.reserve(300'000);
    // Taken after the reservation, so it must still hold after 300 appends of 1000 bytes, which
    // fill the 300,000 exactly.
    const std::uint8_t* block = buffer.data();
    const std::string piece(1000, 'a');
    for (int i = 0; i < 300; ++i) {
        buffer.append(piece.data(), piece.size());
    }
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.size(), 300'000u);
    buffer.append("b", 1); // one past the reservation grows it
    EXPECT_EQ(buffer.size(), 300'001u);
    EXPECT_EQ(buffer.text().back(), 'b');
}

TEST(ByteBuffer, a_move_hands_over_the_block_and_leaves_the_source_empty) {
    ByteBuffer source;
    source.append("body", 4);
    const std::uint8_t* block = source.data();
    ByteBuffer moved(std::move(source));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.text(), "body");
    // The buffer promises more than a standard move usually does: the source is empty, not merely
    // valid.
    EXPECT_TRUE(source.empty());
    ByteBuffer assigned;
    // The target already has content, so the assignment has to replace it rather than add to it.
    assigned.append("old", 3);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.text(), "body");
    EXPECT_TRUE(moved.empty());
    source.append("again", 5); // a moved-from buffer is usable
    EXPECT_EQ(source.text(), "again");
}

} // namespace
} // namespace varn
