#include "base/strict_json.h"

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace varn {
namespace {

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(StrictJson, accepts_one_document_with_white_space_around_it) {
    auto parsed = parse_strict_json(" \t\r\n{\"a\": [1, \"x\"]} \n");
    ASSERT_TRUE(parsed) << parsed.error().reason;
    EXPECT_EQ((*parsed)["a"][1], "x");
}

TEST(StrictJson, refuses_what_is_not_exactly_one_valid_document_and_says_which_rule_it_broke) {
    const struct {
        std::string text;
        JsonRule rule;
    } cases[] = {
        {"", JsonRule::Syntax},                                  // nothing
        {"{} {}", JsonRule::Syntax},                             // two documents
        {"{} x", JsonRule::Syntax},                              // trailing text
        {"\xEF\xBB\xBF{}", JsonRule::Syntax},                    // byte-order mark
        {"{\"a\":1,\"a\":2}", JsonRule::RepeatedMember},         // duplicate member
        {"{\"a\":{\"b\":1,\"b\":1}}", JsonRule::RepeatedMember}, // duplicate member below the top
        {"\"\xFF\"", JsonRule::Syntax},                          // invalid UTF-8 in a string
        {"{\"a\":1} // note", JsonRule::Syntax},                 // comments are not JSON
        {"[1,]", JsonRule::Syntax},                              // trailing comma
        {"\x0C{}", JsonRule::Syntax},                            // form feed is not JSON white space
        {nested_arrays(129), JsonRule::TooDeep},                 // one level too deep
        {"[1,{\"a\":1,\"a\":2}", JsonRule::RepeatedMember},      // the first rule broken counts
    };
    for (const auto& [text, rule] : cases) {
        const auto parsed = parse_strict_json(text);
        ASSERT_FALSE(parsed) << "accepted: " << text;
        EXPECT_EQ(parsed.error().rule, rule) << text << ": " << parsed.error().reason;
    }
}

TEST(StrictJson, a_nul_byte_is_no_end_of_the_text) {
    using namespace std::string_literals;
    for (const std::string& text : {"{}\0{}"s, "5\0\0\0x"s, "\0"s, "{\"a\":1}\0"s, "\"a\"\0"s}) {
        EXPECT_FALSE(parse_strict_json(text)) << "accepted: " << text;
        EXPECT_FALSE(parse_strict_json(text, DuplicateMembers::LaterCounts)) << "accepted: " << text;
    }
}

TEST(StrictJson, the_reason_for_a_refusal_is_text_even_when_the_input_is_not) {
    // The reason quotes what was read last, which may be bytes that are no UTF-8.
    for (const std::string text :
         {"\"\xFF\"", "{\"a\":\"x\x90\x93\xDD\"}", "\"\xC3\"", "[\"\xED\xA0\x80\"]"}) {
        const auto parsed = parse_strict_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error().reason.empty());
        EXPECT_TRUE(is_valid_utf8(parsed.error().reason)) << parsed.error().reason;
    }
}

TEST(StrictJson, allows_the_same_member_name_in_sibling_objects) {
    EXPECT_TRUE(parse_strict_json(R"([{"a":1},{"a":2}])"));
}

TEST(StrictJson, nesting_is_limited_to_128_levels) {
    EXPECT_TRUE(parse_strict_json(nested_arrays(128)));
    EXPECT_FALSE(parse_strict_json(nested_arrays(129)));
    EXPECT_FALSE(parse_strict_json(nested_arrays(100000))); // deep input must not overflow the stack
}

TEST(StrictJson, reader_applies_the_member_rules) {
    auto value =
        parse_strict_json(R"({"s":"x","n":null,"u":7,"neg":-1,"f":1.5,"big":18446744073709551616,"b":true})");
    ASSERT_TRUE(value);
    auto reader = ObjectReader::of(*value);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->required_string("s").value(), "x");
    EXPECT_EQ(reader->required_string("missing").error(), "missing field `missing`");
    EXPECT_EQ(reader->optional_string("missing", "d").value(), "d");
    EXPECT_FALSE(reader->optional_string("n"));
    EXPECT_EQ(reader->optional_u64("u").value(), 7u);
    EXPECT_EQ(reader->optional_u64("missing").value(), 0u);
    for (const char* bad : {"neg", "f", "big", "n", "s"}) {
        EXPECT_FALSE(reader->optional_u64(bad)) << bad;
    }
    EXPECT_TRUE(reader->optional_bool("b").value());
    EXPECT_FALSE(reader->optional_bool("n"));
    EXPECT_EQ(reader->nullable("n"), nullptr);
    EXPECT_NE(reader->nullable("s"), nullptr);
    EXPECT_FALSE(ObjectReader::of(Json::array()));
}

TEST(StrictJson, ascii_dump_escapes_non_ascii_and_replaces_invalid_utf8) {
    EXPECT_EQ(dump_ascii(Json("é\u2028")), "\"\\u00e9\\u2028\"");
    EXPECT_EQ(dump_ascii(Json(std::string("a\xFF"
                                          "b"))),
              "\"a\\ufffdb\"");
}

} // namespace
} // namespace varn
