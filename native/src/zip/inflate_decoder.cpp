// Method 8, deflate, through ISA-L's raw inflate (about twice as fast as zlib here).

#include "zip/entry_input.h"
#include "zip/method_decoders.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

namespace varn::zip {

std::expected<void, std::string> decode_deflate(const ZipEntry& entry, OutputSink& sink) {
    // The state carries the decoder's tables and history, which makes it large for a stack.
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;
    OutputBuffer out(entry.uncompressed_size);
    EntryInput input(entry);
    for (;;) {
        // A new piece is fetched only once the last one is used up, since replacing it earlier
        // would lose its unread bytes.
        if (state->avail_in == 0 && !input.at_end()) {
            auto piece = input.next();
            if (!piece)
                return std::unexpected(piece.error());
            state->next_in = const_cast<std::uint8_t*>(piece->data());
            state->avail_in = static_cast<std::uint32_t>(piece->size());
        }
        const std::uint32_t available_before = state->avail_in;
        state->next_out = out.data();
        state->avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(state.get()) < 0) {
            return std::unexpected(corrupt_text(entry, "its deflate data is invalid"));
        }
        const std::size_t produced = out.size() - state->avail_out;
        if (auto written = sink.write({out.data(), produced}); !written) {
            return written;
        }
        // Tested after the write, so that the output of the last round reaches the sink.
        if (state->block_state == ISAL_BLOCK_FINISH) {
            return {};
        }
        // A round that neither wrote nor read anything, with no input left, can make no more
        // progress; without this test the loop would never end.
        if (produced == 0 && state->avail_in == available_before && input.at_end()) {
            return std::unexpected(truncated_text(entry));
        }
    }
}

} // namespace varn::zip
