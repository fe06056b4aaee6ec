#include "platform/windows/wide_text.h"

#include <windows.h>

namespace varn {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

// Decodes `text`; an unpaired surrogate becomes U+FFFD, or stops the decoding when `strict`.
std::optional<std::string> decode(std::wstring_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        char32_t code_point = unit;
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            code_point = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (strict) {
                return std::nullopt;
            }
            code_point = replacement;
        }
        append_utf8(out, code_point);
    }
    return out;
}

} // namespace

std::wstring utf8_to_wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // Without MB_ERR_INVALID_CHARS the system puts U+FFFD in place of invalid sequences.
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> wide_to_utf8(std::wstring_view text) {
    return decode(text, true);
}

std::string wide_to_utf8_lossy(std::wstring_view text) {
    return *decode(text, false);
}

} // namespace varn
