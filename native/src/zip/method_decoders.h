#pragma once

// The decoder of each compression method. Each one reads the entry's compressed bytes, writes the
// decompressed bytes to the sink in pieces, and fails with a text that names the entry (or with
// the sink's text). Sizes and CRC-32 are checked by the caller, which also stops a decoder that
// produces more than the entry's declared size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "zip/bzip2_blocks.h"
#include "zip/entry_decoder.h"
#include "zip/entry_name.h"

namespace varn::zip {

[[nodiscard]] std::expected<void, std::string> decode_stored(const ZipEntry& entry, OutputSink& sink);
[[nodiscard]] std::expected<void, std::string> decode_deflate(const ZipEntry& entry, OutputSink& sink);
[[nodiscard]] std::expected<void, std::string> decode_deflate64(const ZipEntry& entry, OutputSink& sink);
[[nodiscard]] std::expected<void, std::string> decode_bzip2(const ZipEntry& entry, OutputSink& sink);
/// bzip2 with the blocks of a large entry decoded in pieces, two at a time while a spare thread
/// is free (see bzip2_blocks.h); other entries as `decode_bzip2`.
[[nodiscard]] std::expected<void, std::string> decode_bzip2_in_blocks(const ZipEntry& entry, OutputSink& sink,
                                                                      SpareThreads& spare);
/// bzip2 decoded piece by piece between the block bounds of `layout`, which may hold bounds that
/// are no block starts (pieces that fail are joined with the next ones).
[[nodiscard]] std::expected<void, std::string>
decode_bzip2_pieces(const ZipEntry& entry, OutputSink& sink, const Bzip2Layout& layout, SpareThreads& spare);
[[nodiscard]] std::expected<void, std::string> decode_lzma(const ZipEntry& entry, OutputSink& sink);
[[nodiscard]] std::expected<void, std::string> decode_xz(const ZipEntry& entry, OutputSink& sink);
[[nodiscard]] std::expected<void, std::string> decode_zstandard(const ZipEntry& entry, OutputSink& sink);

/// The memory that the LZMA, XZ, Zstandard and bzip2 decoders hold for the entry, read from its
/// headers (0 when the headers are unreadable: the decoder then fails at once).
[[nodiscard]] std::uint64_t lzma_memory(const ZipEntry& entry);
[[nodiscard]] std::uint64_t xz_memory(const ZipEntry& entry);
[[nodiscard]] std::uint64_t zstandard_memory(const ZipEntry& entry);
[[nodiscard]] std::uint64_t bzip2_memory(const ZipEntry& entry);

/// "The entry "x" is corrupt: <detail>."
[[nodiscard]] std::string corrupt_text(const ZipEntry& entry, const std::string& detail);

/// "The entry "x" ends before its compressed data is complete."
[[nodiscard]] std::string truncated_text(const ZipEntry& entry);

/// The text for a decoder that could not get the memory it needs.
[[nodiscard]] std::string out_of_memory_text(const ZipEntry& entry);

/// The size of the pieces handed to the sink: small enough to stay in the core's cache from
/// decoding through the CRC-32 to the write, large enough to keep system calls few.
inline constexpr std::size_t output_piece = std::size_t{256} << 10;

/// An output buffer for one entry: large enough to keep writes few, no larger than the entry
/// needs (most entries of a plug-in bundle are small).
class OutputBuffer {
  public:
    explicit OutputBuffer(std::uint64_t entry_size);
    [[nodiscard]] std::uint8_t* data() { return m_bytes.get(); }
    [[nodiscard]] std::size_t size() const { return m_size; }

  private:
    std::size_t m_size;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

} // namespace varn::zip
