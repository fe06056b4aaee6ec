#pragma once

#include <expected>
#include <string>

#include "zip/entry_decoder.h"

namespace varn::zip {

/// The two members of the deflate family. Deflate64 widens the window to 64 KiB, gives length
/// code 285 sixteen extra bits (lengths 3 to 65538) and adds distance codes 30 and 31.
enum class InflateVariant { Deflate, Deflate64 };

/// Decompresses the entry's data as a raw deflate or Deflate64 stream into `sink`, through a
/// fixed-size window, never holding the whole content.
[[nodiscard]] std::expected<void, std::string> inflate(const ZipEntry& entry, InflateVariant variant,
                                                       OutputSink& sink);

} // namespace varn::zip
