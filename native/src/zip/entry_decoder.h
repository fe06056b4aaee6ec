#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "zip/spare_threads.h"
#include "zip/zip_entry.h"

namespace varn::zip {

/// Receives an entry's decompressed bytes, in order, a piece at a time.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    [[nodiscard]] virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
};

/// Whether the reader can decompress entries stored with `method`.
[[nodiscard]] bool is_supported_method(std::uint16_t method);

/// About how much memory decoding the entry holds at once (its decoder's state and window, and
/// the output buffer), read from its headers, so that large decoders need not run side by side.
[[nodiscard]] std::uint64_t decoder_memory(const ZipEntry& entry);

/// Decompresses the entry into `sink` a piece at a time, never holding the whole content, and
/// checks the content against the entry's size and CRC-32. Fails with a text that names the
/// entry, or with the sink's own text when the sink fails. A decoder that can share out its
/// work borrows helpers from `spare` while any are free.
[[nodiscard]] std::expected<void, std::string> decode_entry(const ZipEntry& entry, OutputSink& sink,
                                                            SpareThreads* spare = nullptr);

} // namespace varn::zip
