// A large file's observer fed from a thread of its own must see the same bytes in the same order
// as the writer gave them, be finished only after the last of them, and not be finished when the
// file is given up part way.

#include "zip/pipelined_observer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace varn::zip {
namespace {

class RecordingObserver final : public FileContentObserver {
  public:
    void update(std::span<const std::uint8_t> bytes) override {
        seen.insert(seen.end(), bytes.begin(), bytes.end());
        fed_by_writer = fed_by_writer && std::this_thread::get_id() == writer;
    }
    void finish() override { finished_with = seen.size(); }

    std::thread::id writer = std::this_thread::get_id();
    std::vector<std::uint8_t> seen;
    bool fed_by_writer = true;
    std::optional<std::size_t> finished_with;
};

std::vector<std::uint8_t> numbered_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

TEST(PipelinedObserver, feeds_every_piece_in_order_from_another_thread_then_finishes) {
    const std::vector<std::uint8_t> content = numbered_bytes(3 << 20);
    RecordingObserver recorder;
    {
        PipelinedObserver pipelined(recorder);
        // Uneven pieces, many more of them than may wait for the helper at once.
        for (std::size_t offset = 0, step = 1; offset < content.size(); step = step * 3 % 70001 + 1) {
            const std::size_t size = std::min(step, content.size() - offset);
            pipelined.update(std::span(content).subspan(offset, size));
            offset += size;
        }
        pipelined.finish();
        EXPECT_EQ(recorder.finished_with, content.size());
    }
    EXPECT_TRUE(recorder.seen == content);
    EXPECT_FALSE(recorder.fed_by_writer);
}

TEST(PipelinedObserver, a_file_given_up_part_way_is_not_finished) {
    RecordingObserver recorder;
    {
        PipelinedObserver pipelined(recorder);
        const std::vector<std::uint8_t> piece = numbered_bytes(256 << 10);
        for (int i = 0; i < 20; ++i) {
            pipelined.update(piece);
        }
    }
    EXPECT_FALSE(recorder.finished_with);
    // More pieces than may wait: the helper had fed some before the file was given up.
    EXPECT_GE(recorder.seen.size(), 12u * (256 << 10));
}

} // namespace
} // namespace varn::zip
