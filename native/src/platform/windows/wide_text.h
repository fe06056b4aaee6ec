#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between the program's UTF-8 text and the UTF-16 (wchar_t) text of Windows calls.

namespace varn {

/// `text` as UTF-16; each invalid UTF-8 sequence becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view text);

/// `text` as UTF-8, or nothing when it holds an unpaired surrogate.
std::optional<std::string> wide_to_utf8(std::wstring_view text);

/// `text` as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string wide_to_utf8_lossy(std::wstring_view text);

} // namespace varn
