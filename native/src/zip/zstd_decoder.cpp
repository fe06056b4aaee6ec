// Method 93, Zstandard, through libzstd's streaming decompressor.

#include "zip/entry_input.h"
#include "zip/method_decoders.h"

#define ZSTD_STATIC_LINKING_ONLY // for the memory estimate of a frame
#include <zstd.h>
#include <zstd_errors.h>

namespace varn::zip {

namespace {

struct ContextDeleter {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

} // namespace

std::expected<void, std::string> decode_zstandard(const ZipEntry& entry, OutputSink& sink) {
    const std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
    if (!context) {
        return std::unexpected(out_of_memory_text(entry));
    }
    OutputBuffer out(entry.uncompressed_size);
    EntryInput pieces(entry);
    ZSTD_inBuffer input{nullptr, 0, 0};
    std::size_t pending = 1; // nonzero while a frame is unfinished
    // A result of 0 ends a frame, not the entry: input left after it starts another frame, so the
    // loop ends only when the input is used up and no frame is open. With `pending` starting at 1,
    // empty input still takes one pass and fails as truncated.
    while (input.pos < input.size || !pieces.at_end() || pending != 0) {
        // The next piece waits until the last one is used up, since the decoder can stop inside a
        // piece when `out` is full.
        if (input.pos == input.size && !pieces.at_end()) {
            auto piece = pieces.next();
            if (!piece)
                return std::unexpected(piece.error());
            input = {piece->data(), piece->size(), 0};
        }
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const std::size_t consumed_before = input.pos;
        pending = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(pending)) {
            if (ZSTD_getErrorCode(pending) == ZSTD_error_memory_allocation) {
                return std::unexpected(out_of_memory_text(entry));
            }
            return std::unexpected(corrupt_text(entry, "its Zstandard data is invalid"));
        }
        if (auto written = sink.write({out.data(), output.pos}); !written) {
            return written;
        }
        // This call neither read nor wrote and no piece is left, so another would change nothing.
        // Missing input alone does not mean truncation: the decoder may still hold output that did
        // not fit in `out`.
        if (pending != 0 && output.pos == 0 && input.pos == consumed_before && pieces.at_end()) {
            return std::unexpected(truncated_text(entry));
        }
    }
    return {};
}

std::uint64_t zstandard_memory(const ZipEntry& entry) {
    const std::size_t memory = ZSTD_estimateDStreamSize_fromFrame(entry.data.data(), entry.data.size());
    // libzstd returns errors as very large size_t values, which must not pass for a memory size.
    return ZSTD_isError(memory) ? 0 : memory;
}

} // namespace varn::zip
