#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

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

/// Decompresses the entry into `sink` a piece at a time, never holding the whole content, and
/// checks the content against the entry's size and CRC-32. Fails with a text that names the
/// entry, or with the sink's own text when the sink fails.
[[nodiscard]] std::expected<void, std::string> decode_entry(const ZipEntry& entry, OutputSink& sink);

} // namespace varn::zip
