#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varn {
namespace {

TEST(TerminalText, replaces_every_control_character_but_the_line_break_and_every_byte_that_is_not_utf8) {
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Prism EQ 2.5.0\n", "Prism EQ 2.5.0\n"},
        {"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB9", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB9"},
        {"\x1B]0;owned\x07title", fffd + "]0;owned" + fffd + "title"}, // retitles the window
        {"\x1B[2J\x1B[H", fffd + "[2J" + fffd + "[H"},                 // clears the screen
        {"a\rb\tc\x7F", "a" + fffd + "b" + fffd + "c" + fffd},
        {"nul\0x"s, "nul" + fffd + "x"},
        {"\xC2\x9B"
         "31m",
         fffd + "31m"},                            // C1 CSI
        {"\xC2\x85 \xC2\xA0", fffd + " \xC2\xA0"}, // NEL goes, no-break space stays
        {"\x9B"
         "31m",
         fffd + "31m"}, // a lone C1 byte is no UTF-8
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(terminal_text(text), shown) << text;
}

} // namespace
} // namespace varn
