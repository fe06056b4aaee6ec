// libFuzzer target comparing the decoders written here with a reference on the same input:
// our inflater (as plain deflate) against ISA-L, and bzip2 decoded block by block (with bounds
// that may be no block starts) against libbz2 decoding the stream whole. The first input byte
// picks the comparison; when both sides succeed, their output must be the same.

#include "zip/bzip2_blocks.h"
#include "zip/inflater.h"
#include "zip/method_decoders.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace varn::zip;

constexpr std::uint64_t limit = std::uint64_t{4} << 20;

class CappedSink : public OutputSink {
  public:
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        if (text.size() + bytes.size() > limit) {
            return std::unexpected("too much output");
        }
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    std::string text;
};

ZipEntry entry_of(std::span<const std::uint8_t> data) {
    ZipEntry entry;
    entry.name = "fuzz";
    entry.uncompressed_size = limit;
    entry.data = data;
    return entry;
}

void compare_inflaters(std::span<const std::uint8_t> data) {
    const ZipEntry entry = entry_of(data);
    CappedSink ours;
    CappedSink reference;
    const auto our_result = inflate(entry, InflateVariant::Deflate, ours);
    const auto reference_result = decode_deflate(entry, reference);
    if (our_result && reference_result && ours.text != reference.text) {
        __builtin_trap();
    }
    CappedSink wide;
    static_cast<void>(inflate(entry, InflateVariant::Deflate64, wide));
}

void compare_bzip2(std::uint8_t extra_bounds, std::span<const std::uint8_t> data) {
    const ZipEntry entry = entry_of(data);
    auto layout = find_bzip2_blocks(data);
    if (!layout) {
        return;
    }
    // Bounds that are no block starts must be joined over.
    for (unsigned i = 0; i < extra_bounds % 4; ++i) {
        const std::uint64_t first = layout->blocks.front();
        layout->blocks.insert(layout->blocks.begin() + 1,
                              first + 1 + (extra_bounds * 37 + i * 101) % (layout->end - first));
        std::ranges::sort(layout->blocks);
    }
    CappedSink pieces;
    CappedSink whole;
    SpareThreads spare;
    spare.give_back();
    const auto pieces_result = decode_bzip2_pieces(entry, pieces, *layout, spare);
    const auto whole_result = decode_bzip2(entry, whole);
    if (pieces_result && whole_result && pieces.text != whole.text) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    if (data[0] % 2 == 0) {
        compare_inflaters(rest);
    } else {
        compare_bzip2(data[1], rest);
    }
    return 0;
}
