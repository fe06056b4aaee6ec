#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// The path that the UTF-8 `text` names. The one way text becomes a path: on Windows the text is
/// converted to UTF-16 here, never through the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view text);

/// `bytes` as UTF-8, each maximal invalid subpart (a stray byte, or the bytes of a sequence that
/// broke off) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace varn
