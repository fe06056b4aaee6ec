/*
 * Picks a decoder by the entry's compression method and runs it into a sink that counts and
 * checksums the bytes before handing them to the caller's sink. Too much data is caught while
 * decoding, too little or a wrong CRC-32 only at the end, so bytes the caller's sink has received
 * are unconfirmed until decode_entry succeeds. The memory estimate and the output buffer share one
 * size rule, which has to change in both places.
 */
#include "zip/entry_decoder.h"

#include "zip/crc32.h"
#include "zip/entry_input.h"
#include "zip/entry_name.h"
#include "zip/method_decoders.h"

#include <algorithm>

namespace varn::zip {

namespace {

using Decoder = std::expected<void, std::string> (*)(const ZipEntry&, OutputSink&);

Decoder decoder_for(std::uint16_t method) {
    switch (static_cast<Method>(method)) {
    case Method::Stored:
        return decode_stored;
    case Method::Deflate:
        return decode_deflate;
    case Method::Deflate64:
        return decode_deflate64;
    case Method::Bzip2:
        return decode_bzip2;
    case Method::Lzma:
        return decode_lzma;
    case Method::Zstandard:
        return decode_zstandard;
    case Method::Xz:
        return decode_xz;
    }
    // Reached for a number that matches no case above; callers take the null pointer to mean an
    // unsupported method.
    return nullptr;
}

// Passes the bytes on while counting them and computing their CRC-32; stops a decoder as soon
// as it produces more than the declared size, so a hostile entry cannot fill the disk.
class CheckingSink : public OutputSink {
  public:
    CheckingSink(const ZipEntry& entry, OutputSink& next) : m_entry(entry), m_next(next) {}

    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        // m_written never exceeds the declared size, so the subtraction cannot wrap. With 10 bytes
        // declared and 8 written, a piece of 3 exceeds the 2 left and is refused whole: none of it
        // is counted or passed on.
        if (bytes.size() > m_entry.uncompressed_size - m_written) {
            return std::unexpected("The entry " + quoted_name(m_entry) +
                                   " holds more data than its declared size.");
        }
        m_written += bytes.size();
        m_crc = crc32_update(m_crc, bytes);
        return m_next.write(bytes);
    }

    // Meaningful only after the decoder has succeeded. The size is compared first, so content that
    // is cut short is reported as such and not as a CRC-32 failure.
    std::expected<void, std::string> finish() const {
        if (m_written != m_entry.uncompressed_size) {
            return std::unexpected("The entry " + quoted_name(m_entry) +
                                   " holds less data than its declared size.");
        }
        if (m_crc != m_entry.crc32) {
            return std::unexpected("The entry " + quoted_name(m_entry) + " failed its CRC-32 check.");
        }
        return {};
    }

  private:
    // Both references are only borrowed, so the entry and the next sink must outlive this object.
    const ZipEntry& m_entry;
    OutputSink& m_next;
    std::uint64_t m_written = 0;
    std::uint32_t m_crc = 0;
};

} // namespace

std::expected<void, std::string> decode_stored(const ZipEntry& entry, OutputSink& sink) {
    // Pieces keep each CRC pass and write cache-sized.
    EntryInput input(entry);
    // An empty entry skips the loop and succeeds without a single write.
    while (!input.at_end()) {
        auto piece = input.next(output_piece);
        if (!piece)
            return std::unexpected(piece.error());
        if (auto written = sink.write(*piece); !written)
            return written;
    }
    return {};
}

bool is_supported_method(std::uint16_t method) {
    return decoder_for(method) != nullptr;
}

std::uint64_t decoder_memory(const ZipEntry& entry) {
    // State of the deflate decoders: ISA-L's inflate state, and our window with its slack.
    constexpr std::uint64_t inflate_state_size = 64 << 10;
    constexpr std::uint64_t deflate64_window = 192 << 10;
    // The same clamp as in OutputBuffer's constructor: an entry of 100 bytes counts as 4096, a
    // huge one as output_piece.
    const std::uint64_t buffer = std::clamp<std::uint64_t>(entry.uncompressed_size, 4096, output_piece);
    switch (static_cast<Method>(entry.method)) {
    case Method::Stored:
        // Stored entries need no output buffer, since their input pieces go to the sink as they
        // are.
        return 0;
    case Method::Deflate:
        return inflate_state_size + buffer;
    case Method::Deflate64:
        return deflate64_window + buffer;
    case Method::Bzip2:
        return bzip2_memory(entry) + buffer;
    case Method::Lzma:
        return lzma_memory(entry) + buffer;
    case Method::Zstandard:
        return zstandard_memory(entry) + buffer;
    case Method::Xz:
        return xz_memory(entry) + buffer;
    }
    return 0;
}

std::expected<void, std::string> decode_entry(const ZipEntry& entry, OutputSink& sink, SpareThreads* spare) {
    const Decoder decoder = decoder_for(entry.method);
    if (decoder == nullptr) {
        return std::unexpected("The entry " + quoted_name(entry) + " uses compression method " +
                               std::to_string(entry.method) + ", which is not supported.");
    }
    CheckingSink checked(entry, sink);
    // Only bzip2 has a variant that shares out its work, and only when the caller lends threads.
    // Both ways write through the checking sink, whose CRC-32 depends on the bytes arriving in
    // order.
    auto decoded = entry.method == static_cast<std::uint16_t>(Method::Bzip2) && spare != nullptr
                       ? decode_bzip2_in_blocks(entry, checked, *spare)
                       : decoder(entry, checked);
    // The decoder's or sink's own error is returned before finish() could replace it with a
    // complaint about missing data.
    if (!decoded) {
        return decoded;
    }
    return checked.finish();
}

std::string corrupt_text(const ZipEntry& entry, const std::string& detail) {
    return "The entry " + quoted_name(entry) + " is corrupt: " + detail + ".";
}

std::string truncated_text(const ZipEntry& entry) {
    return "The entry " + quoted_name(entry) + " ends before its compressed data is complete.";
}

std::string out_of_memory_text(const ZipEntry& entry) {
    return "There is not enough memory to decompress the entry " + quoted_name(entry) + ".";
}

// m_bytes is allocated from m_size, so m_size has to be declared before it in the class. The bytes
// start out uninitialized and must be written before they are read.
OutputBuffer::OutputBuffer(std::uint64_t entry_size)
    : m_size(static_cast<std::size_t>(std::clamp<std::uint64_t>(entry_size, 4096, output_piece))),
      m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(m_size)) {}

} // namespace varn::zip
