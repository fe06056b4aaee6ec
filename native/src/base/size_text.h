#pragma once

#include <cstdint>
#include <string>

namespace varn {

/// A size as the page writes it (fmtSize in src/dom.js): mebibytes with one decimal, an exact tie
/// rounded up, then " MB" ("312.4 MB").
[[nodiscard]] std::string size_text(std::uint64_t bytes);

} // namespace varn
