/*
 * Turns the raw name bytes of an entry into text, trying three sources in turn: the bytes
 * themselves when flagged as UTF-8, then a Unicode path field that still matches them, then code
 * page 437, which can map every byte and so never fails. A separate function makes a decoded name
 * fit for messages.
 */
#include "zip/entry_name.h"

#include "base/utf8.h"
#include "zip/byte_reader.h"
#include "zip/crc32.h"
#include "zip/extra_fields.h"

#include <array>
#include <optional>

namespace varn::zip {

namespace {

// Code points of the bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char32_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::uint16_t unicode_path_field = 0x7075;

// Three bytes are the most it writes, enough for code points below 0x10000, and cp437_high holds
// none above that. Byte 0x82, for example, maps to 0x00E9, which becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The UTF-8 name of a Unicode path field, used only while it still describes the raw name
// (a later tool may have renamed the entry without updating the field).
std::optional<std::string> unicode_path(std::span<const std::uint8_t> raw,
                                        std::span<const std::uint8_t> extra_fields) {
    const auto field = find_extra_field(extra_fields, unicode_path_field);
    if (!field) {
        return std::nullopt;
    }
    ByteReader reader(*field);
    const auto version = reader.bytes(1);
    const std::uint32_t name_crc = reader.u32();
    const auto name = reader.bytes(reader.remaining());
    // ok() comes first so that version[0] is not touched when the field was too short. The CRC-32
    // is taken over the raw name, not over the UTF-8 name in the field.
    if (!reader.ok() || version[0] != 1 || name_crc != crc32_update(0, raw)) {
        return std::nullopt;
    }
    std::string text = as_text(name);
    if (!is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::string cp437_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        append_utf8(out, byte < 0x80 ? char32_t{byte} : cp437_high[byte - 0x80]);
    }
    return out;
}

std::string decode_entry_name(std::span<const std::uint8_t> raw, std::uint16_t flags,
                              std::span<const std::uint8_t> extra_fields) {
    // Flagged bytes are returned without a UTF-8 check and the extra fields are not consulted, so
    // a decoded name may hold invalid sequences; quoted_name therefore goes through utf8_lossy.
    if ((flags & flag_utf8_name) != 0) {
        return as_text(raw);
    }
    if (auto name = unicode_path(raw, extra_fields)) {
        return std::move(*name);
    }
    return cp437_to_utf8(raw);
}

std::string quoted_name(const ZipEntry& entry) {
    std::string text = utf8_lossy(entry.name);
    for (char& c : text) {
        // Control characters would disturb a message, so each becomes a question mark. Without the
        // cast, where char is signed, the bytes of multi-byte characters would be negative, count
        // as below 0x20 and be replaced too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return '"' + text + '"';
}

} // namespace varn::zip
