// Method 12, bzip2, through libbz2's streaming decompressor.

#include "zip/method_decoders.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>

namespace varn::zip {

namespace {

class Bzip2Stream {
public:
    Bzip2Stream() = default;
    Bzip2Stream(const Bzip2Stream&) = delete;
    Bzip2Stream& operator=(const Bzip2Stream&) = delete;
    ~Bzip2Stream() { end(); }

    [[nodiscard]] int start() {
        end();
        m_stream = bz_stream{};
        const int status = BZ2_bzDecompressInit(&m_stream, 0, 0);
        m_live = status == BZ_OK;
        return status;
    }

    bz_stream& operator*() { return m_stream; }

private:
    void end() {
        if (m_live) {
            BZ2_bzDecompressEnd(&m_stream);
            m_live = false;
        }
    }

    bz_stream m_stream{};
    bool m_live = false;
};

bool starts_another_stream(std::span<const std::uint8_t> rest) {
    return rest.size() >= 4 && rest[0] == 'B' && rest[1] == 'Z' && rest[2] == 'h';
}

} // namespace

std::expected<void, std::string> decode_bzip2(const ZipEntry& entry, OutputSink& sink) {
    Bzip2Stream stream;
    if (stream.start() != BZ_OK) {
        return std::unexpected(out_of_memory_text(entry));
    }
    OutputBuffer out(entry.uncompressed_size);
    std::span<const std::uint8_t> input = entry.data;
    constexpr std::size_t kMaxStep = UINT_MAX; // the library counts input in 32 bits
    for (;;) {
        const std::size_t step = std::min(input.size(), kMaxStep);
        (*stream).next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
        (*stream).avail_in = static_cast<unsigned>(step);
        (*stream).next_out = reinterpret_cast<char*>(out.data());
        (*stream).avail_out = static_cast<unsigned>(out.size());
        const int status = BZ2_bzDecompress(&*stream);
        input = input.subspan(step - (*stream).avail_in);
        const std::size_t produced = out.size() - (*stream).avail_out;
        if (status == BZ_MEM_ERROR) {
            return std::unexpected(out_of_memory_text(entry));
        }
        if (status != BZ_OK && status != BZ_STREAM_END) {
            return std::unexpected(corrupt_text(entry, "its bzip2 data is invalid"));
        }
        if (auto written = sink.write({out.data(), produced}); !written) {
            return written;
        }
        if (status == BZ_STREAM_END) {
            // Parallel compressors write one stream per part, one after the other.
            if (!starts_another_stream(input)) {
                return {};
            }
            if (stream.start() != BZ_OK) {
                return std::unexpected(out_of_memory_text(entry));
            }
        } else if (produced == 0 && step == 0) {
            return std::unexpected(truncated_text(entry));
        }
    }
}

std::uint64_t bzip2_memory(const ZipEntry& entry) {
    // The decoder holds four bytes per byte of block; the header's digit gives the block size
    // in units of 100 000 bytes.
    constexpr std::uint64_t kPerLevel = 400'000;
    const auto& data = entry.data;
    const bool valid = data.size() >= 4 && data[3] >= '1' && data[3] <= '9';
    return (valid ? static_cast<std::uint64_t>(data[3] - '0') : 9) * kPerLevel + 65'536;
}

} // namespace varn::zip
