#include "cli/terminal_text.h"

#include "base/utf8.h"

namespace varn {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

bool is_c0_or_del(unsigned char byte) {
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
}

} // namespace

std::string terminal_text(std::string_view text) {
    // Made valid UTF-8 first, so that a C1 control can only appear as its two-byte form C2 80-9F.
    const std::string valid = utf8_lossy(text);
    std::string shown;
    shown.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        const bool c1 = byte == 0xC2 && i + 1 < valid.size() &&
                        static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
        if (is_c0_or_del(byte)) {
            shown += replacement;
        } else if (c1) {
            shown += replacement;
            ++i;
        } else {
            shown += valid[i];
        }
    }
    return shown;
}

} // namespace varn
