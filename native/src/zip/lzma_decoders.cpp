// Method 14, LZMA (raw LZMA1 behind a small header), and method 95, XZ, through liblzma.

#include "zip/method_decoders.h"

#include "zip/byte_reader.h"

#include <lzma.h>

#include <algorithm>

namespace varn::zip {

namespace {

// Dictionaries and decoder state beyond this are refused rather than allocated: archive tools
// stay far below it, and a hostile header could otherwise ask for gigabytes.
constexpr std::uint64_t memory_limit = std::uint64_t{512} << 20;

class LzmaStream {
  public:
    LzmaStream() = default;
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    ~LzmaStream() { lzma_end(&m_stream); }
    lzma_stream* operator->() { return &m_stream; }
    lzma_stream* get() { return &m_stream; }

  private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
};

std::string memory_limit_text(const ZipEntry& entry) {
    return "The entry " + quoted_name(entry) + " needs more memory to decompress than the reader allows.";
}

std::string start_failure(const ZipEntry& entry, lzma_ret status, const char* what) {
    if (status == LZMA_MEM_ERROR) {
        return out_of_memory_text(entry);
    }
    return corrupt_text(entry, std::string("its ") + what + " header is invalid");
}

// Runs a started decoder over all of `input` (which is wholly in memory) to its end.
std::expected<void, std::string> run(LzmaStream& stream, std::span<const std::uint8_t> input,
                                     const ZipEntry& entry, OutputSink& sink, const char* what) {
    OutputBuffer out(entry.uncompressed_size);
    stream->next_in = input.data();
    stream->avail_in = input.size();
    for (;;) {
        stream->next_out = out.data();
        stream->avail_out = out.size();
        const lzma_ret status = lzma_code(stream.get(), LZMA_FINISH);
        if (auto written = sink.write({out.data(), out.size() - stream->avail_out}); !written) {
            return written;
        }
        switch (status) {
        case LZMA_OK:
            continue;
        case LZMA_STREAM_END:
            return {};
        case LZMA_MEM_ERROR:
            return std::unexpected(out_of_memory_text(entry));
        case LZMA_MEMLIMIT_ERROR:
            return std::unexpected(memory_limit_text(entry));
        case LZMA_BUF_ERROR:
            return std::unexpected(truncated_text(entry));
        default:
            return std::unexpected(corrupt_text(entry, std::string("its ") + what + " data is invalid"));
        }
    }
}

// The decoder options from the archive's LZMA header: version (2 bytes), properties size (2),
// then the properties (one byte for lc/lp/pb, four for the dictionary size). Sets `data_start`
// to where the compressed stream begins.
std::expected<lzma_options_lzma, std::string> lzma_header(const ZipEntry& entry, std::size_t& data_start) {
    ByteReader header(entry.data);
    header.skip(2);
    const std::uint16_t properties_size = header.u16();
    const auto model = header.bytes(1);
    const std::uint32_t dictionary = header.u32();
    if (!header.ok()) {
        return std::unexpected(truncated_text(entry));
    }
    if (properties_size != 5 || model[0] >= 9 * 5 * 5) {
        return std::unexpected(corrupt_text(entry, "its LZMA header is invalid"));
    }
    lzma_options_lzma options{};
    options.lc = model[0] % 9;
    options.lp = model[0] / 9 % 5;
    options.pb = model[0] / 45;
    // A window larger than the whole content is never used, so do not allocate it.
    const std::uint64_t window = std::max<std::uint64_t>(
        LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dictionary, entry.uncompressed_size));
    if (window > memory_limit) {
        return std::unexpected(memory_limit_text(entry));
    }
    options.dict_size = static_cast<std::uint32_t>(window);
    // The end marker is optional: the size is known from the directory.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(options, entry.uncompressed_size);
    data_start = header.position();
    return options;
}

} // namespace

std::expected<void, std::string> decode_lzma(const ZipEntry& entry, OutputSink& sink) {
    std::size_t data_start = 0;
    auto options = lzma_header(entry, data_start);
    if (!options) {
        return std::unexpected(options.error());
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &*options}, {LZMA_VLI_UNKNOWN, nullptr}};
    LzmaStream stream;
    if (const lzma_ret status = lzma_raw_decoder(stream.get(), filters); status != LZMA_OK) {
        return std::unexpected(start_failure(entry, status, "LZMA"));
    }
    return run(stream, entry.data.subspan(data_start), entry, sink, "LZMA");
}

std::uint64_t lzma_memory(const ZipEntry& entry) {
    std::size_t data_start = 0;
    auto options = lzma_header(entry, data_start);
    if (!options) {
        return 0; // the decoder fails at once
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &*options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_decoder_memusage(filters);
}

std::uint64_t xz_memory(const ZipEntry& entry) {
    // The first block's header names its filters, the dictionary among them; the blocks of one
    // stream share their settings in practice.
    lzma_stream_flags flags{};
    if (entry.data.size() < LZMA_STREAM_HEADER_SIZE + 1 ||
        lzma_stream_header_decode(&flags, entry.data.data()) != LZMA_OK) {
        return 0;
    }
    const std::uint8_t* block_start = entry.data.data() + LZMA_STREAM_HEADER_SIZE;
    if (*block_start == 0) {
        return 0; // no blocks: an empty stream
    }
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = flags.check;
    block.filters = filters;
    block.header_size = lzma_block_header_size_decode(*block_start);
    if (block.header_size > entry.data.size() - LZMA_STREAM_HEADER_SIZE ||
        lzma_block_header_decode(&block, nullptr, block_start) != LZMA_OK) {
        return 0;
    }
    // The decoder allocates the whole dictionary but only touches as much of it as the content
    // fills, so a small entry with a large dictionary holds little memory.
    for (lzma_filter* filter = filters; filter->id != LZMA_VLI_UNKNOWN; ++filter) {
        if (filter->id == LZMA_FILTER_LZMA2 && filter->options != nullptr) {
            auto* options = static_cast<lzma_options_lzma*>(filter->options);
            options->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
                LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(options->dict_size, entry.uncompressed_size)));
        }
    }
    const std::uint64_t memory = lzma_raw_decoder_memusage(filters);
    lzma_filters_free(filters, nullptr);
    return memory == UINT64_MAX ? 0 : memory;
}

std::expected<void, std::string> decode_xz(const ZipEntry& entry, OutputSink& sink) {
    LzmaStream stream;
    if (const lzma_ret status = lzma_stream_decoder(stream.get(), memory_limit, LZMA_CONCATENATED);
        status != LZMA_OK) {
        return std::unexpected(start_failure(entry, status, "XZ"));
    }
    return run(stream, entry.data, entry, sink, "XZ");
}

} // namespace varn::zip
