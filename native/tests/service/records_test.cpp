// The service records: strict decoding from service text, and writing in declaration order.

#include "base/strict_json.h"
#include "service/records.h"

#include <gtest/gtest.h>

#include <functional>

namespace varn {
namespace {

using Decoder = std::function<bool(const Json&)>;

// Wraps a typed decoder so that records of different types fit one table. Only success or failure
// is kept; the record and the error text are dropped.
template <typename Record> Decoder decodes_with(std::expected<Record, std::string> (*decode)(const Json&)) {
    return [decode](const Json& value) { return decode(value).has_value(); };
}

// Whether `text` decodes as the record: the one strict parser, then the record's decoder.
bool decodes(const Decoder& decoder, const std::string& text) {
    // Text that the parser refuses never reaches the decoder, so an expected false can come from
    // either step.
    auto parsed = parse_strict_json(text);
    return parsed && decoder(*parsed);
}

// One row of the decoding table; what and text are printed when the outcome differs from accepted.
struct Case {
    const char* what;
    std::string text;
    bool accepted;
};

// The members stand in the order the writer emits them, because the round-trip test compares this
// text with the output character for character.
const std::string latest =
    R"({"version":"1.2.0","size":1024,"sha256":"ab","release_notes":"n","min_os":"10","download_url":"u"})";
// Has no braces, so a case can append further members before closing the object.
const std::string plugin_head = R"("slug":"s","name":"N","product":"P")";

TEST(Records, decoding_follows_the_strict_rules) {
    // The decoders are named locals because the table stores pointers to them, which must stay
    // valid until the loop ends.
    const Decoder account = decodes_with(decode_account);
    const Decoder latest_record = decodes_with(decode_latest);
    const Decoder plugin = decodes_with(decode_plugin);
    const Decoder catalog = decodes_with(decode_catalog_resp);
    const Decoder login = decodes_with(decode_login_resp);
    // An optional member may be absent, but null in its place is refused; the plugin's latest is
    // the exception and accepts null. Unknown members are ignored, whatever they hold. A size must
    // be written as a whole number that fits 64 unsigned bits: 18446744073709551615 passes, one
    // more does not, and 1.0 is refused although its value is whole. One bad plugin makes the
    // whole catalog fail instead of being skipped.
    const std::pair<const Decoder*, Case> cases[] = {
        {&account, {"account with both members", R"({"email":"a@b.c","display_name":"A"})", true}},
        {&account, {"account without display_name", R"({"email":"a@b.c"})", true}},
        {&account, {"account with null display_name", R"({"email":"a@b.c","display_name":null})", false}},
        {&account, {"account without email", R"({"display_name":"A"})", false}},
        {&account, {"account with numeric email", R"({"email":1})", false}},
        {&account, {"account with a member twice", R"({"email":"a","email":"b"})", false}},
        {&account, {"account with unknown members", R"({"email":"a","role":{"x":[1]}})", true}},
        {&account, {"account that is an array", R"([{"email":"a"}])", false}},
        {&account, {"account with trailing text", R"({"email":"a"} x)", false}},
        {&account, {"account with invalid UTF-8", "{\"email\":\"\xC3\x28\"}", false}},
        {&latest_record, {"latest complete", latest, true}},
        {&latest_record, {"latest with version only", R"({"version":"1"})", true}},
        {&latest_record, {"latest without version", R"({"size":1})", false}},
        {&latest_record, {"latest with size null", R"({"version":"1","size":null})", false}},
        {&latest_record, {"latest with size -1", R"({"version":"1","size":-1})", false}},
        {&latest_record, {"latest with size 1.5", R"({"version":"1","size":1.5})", false}},
        {&latest_record, {"latest with size 1.0", R"({"version":"1","size":1.0})", false}},
        {&latest_record, {"latest with size as text", R"({"version":"1","size":"1"})", false}},
        {&latest_record, {"latest with size 2^64-1", R"({"version":"1","size":18446744073709551615})", true}},
        {&latest_record, {"latest with size 2^64", R"({"version":"1","size":18446744073709551616})", false}},
        {&latest_record, {"latest with sha256 null", R"({"version":"1","sha256":null})", false}},
        {&latest_record,
         {"latest with release_notes null", R"({"version":"1","release_notes":null})", false}},
        {&latest_record, {"latest with min_os null", R"({"version":"1","min_os":null})", false}},
        {&latest_record, {"latest with download_url null", R"({"version":"1","download_url":null})", false}},
        {&plugin,
         {"plugin with latest", "{" + plugin_head + R"(,"latest":)" + latest + R"(,"is_free":true})", true}},
        {&plugin, {"plugin with latest null", "{" + plugin_head + R"(,"latest":null})", true}},
        {&plugin, {"plugin without latest", "{" + plugin_head + "}", true}},
        {&plugin, {"plugin with a bad latest", "{" + plugin_head + R"(,"latest":{"size":1}})", false}},
        {&plugin, {"plugin with is_free null", "{" + plugin_head + R"(,"is_free":null})", false}},
        {&plugin, {"plugin with is_free 1", "{" + plugin_head + R"(,"is_free":1})", false}},
        {&plugin, {"plugin without product", R"({"slug":"s","name":"N"})", false}},
        {&plugin, {"plugin with a state member", "{" + plugin_head + R"(,"state":"installed"})", true}},
        {&catalog, {"catalog", R"({"account":{"email":"a"},"plugins":[{)" + plugin_head + "}]}", true}},
        {&catalog, {"catalog without plugins", R"({"account":{"email":"a"}})", false}},
        {&catalog, {"catalog without account", R"({"plugins":[]})", false}},
        {&catalog, {"catalog with account null", R"({"account":null,"plugins":[]})", false}},
        {&catalog, {"catalog with plugins null", R"({"account":{"email":"a"},"plugins":null})", false}},
        {&catalog,
         {"catalog with one bad plugin among good ones",
          R"({"account":{"email":"a"},"plugins":[{)" + plugin_head + R"(},{"slug":"x"},{)" + plugin_head +
              "}]}",
          false}},
        {&catalog,
         {"catalog with a plugin twice-keyed",
          R"({"account":{"email":"a"},"plugins":[{"slug":"a","slug":"b","name":"N","product":"P"}]})",
          false}},
        {&login, {"login", R"({"token":"t","email":"a","display_name":"A"})", true}},
        {&login, {"login without display_name", R"({"token":"t","email":"a"})", true}},
        {&login, {"login with null display_name", R"({"token":"t","email":"a","display_name":null})", false}},
        {&login, {"login without token", R"({"email":"a"})", false}},
        {&login, {"login with numeric token", R"({"token":7,"email":"a"})", false}},
    };
    // EXPECT lets the loop go on after a mismatch, so a single run reports all wrong rows.
    for (const auto& [decoder, c] : cases) {
        EXPECT_EQ(decodes(*decoder, c.text), c.accepted) << c.what << ": " << c.text;
    }
}

TEST(Records, defaults_fill_what_is_absent) {
    // Calling value() on a failed parse throws, so a broken fixture fails the test instead of
    // reaching the decoder.
    const auto plugin = decode_plugin(
        parse_strict_json(R"({"slug":"s","name":"N","product":"P","latest":{"version":"2"}})").value());
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(plugin->is_free);
    ASSERT_TRUE(plugin->latest);
    // The nested latest has only a version, so its size must come out as 0 and its texts as empty.
    EXPECT_EQ(plugin->latest->size, 0u);
    EXPECT_EQ(plugin->latest->sha256, "");
    // The token comes after the email here, unlike in the table above: members are found by name,
    // not by position.
    const auto login = decode_login_resp(parse_strict_json(R"({"email":"a","token":"t"})").value());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->display_name, "");
    EXPECT_EQ(login->token, "t");
}

TEST(Records, writers_emit_every_member_in_declaration_order) {
    // An empty display_name is still written, not left out.
    EXPECT_EQ(dump_compact(to_json(Account{"a@b.c", ""})), R"({"email":"a@b.c","display_name":""})");
    // The input is partial and out of order, so the expected text below shows both the fixed order
    // and the filled-in defaults. The size is the largest 64-bit value, whose last digits would be
    // lost if it passed through a double.
    const auto decoded = decode_latest(
        parse_strict_json(R"({"download_url":"u","version":"1","size":18446744073709551615})").value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(
        dump_compact(to_json(*decoded)),
        R"({"version":"1","size":18446744073709551615,"sha256":"","release_notes":"","min_os":"","download_url":"u"})");
    // A missing latest is written as null rather than omitted, a form that decode_plugin also
    // accepts.
    EXPECT_EQ(dump_compact(to_json(Plugin{"s", "N", "P", std::nullopt, true})),
              R"({"slug":"s","name":"N","product":"P","latest":null,"is_free":true})");
    // The input has no is_free, so the output differs from it by exactly one added member, is_free
    // with the value false.
    const auto round_trip =
        decode_plugin(parse_strict_json("{" + plugin_head + R"(,"latest":)" + latest + "}").value());
    ASSERT_TRUE(round_trip);
    EXPECT_EQ(dump_compact(to_json(*round_trip)),
              "{" + plugin_head + R"(,"latest":)" + latest + R"(,"is_free":false})");
}

TEST(StrictJson, a_repeated_member_counts_once_when_the_later_one_is_asked_for) {
    // With LaterCounts the second error replaces the first, so the lookup gives b and not a.
    const auto parsed =
        parse_strict_json(R"({"error":"a","x":1,"error":"b"})", DuplicateMembers::LaterCounts);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["error"], "b");
    // Without the second argument the same repetition makes the parse fail, which the record cases
    // above rely on.
    EXPECT_FALSE(parse_strict_json(R"({"error":"a","error":"b"})"));
    // The 129 nested arrays are balanced and valid JSON, so the refusal comes from a limit on
    // depth. Asking for LaterCounts must not lift that limit.
    EXPECT_FALSE(
        parse_strict_json(std::string(129, '[') + std::string(129, ']'), DuplicateMembers::LaterCounts));
}

TEST(UpdateInfo, decodes_the_five_required_strings_and_writes_exactly_them) {
    // The line break inside the raw string is plain whitespace between two members. The notes are
    // empty but present, which counts as given.
    const auto value = parse_strict_json(R"({"published_at":"2024-05-01","extra":1,"sha256":"ab",
        "download_url":"https://example.test/dl","notes":"","version":"0.3.0"})");
    ASSERT_TRUE(value);
    const auto info = decode_update_info(*value);
    ASSERT_TRUE(info);
    // Comparing the whole text shows that the unknown member extra is dropped and that the order
    // is the writer's, not the input's.
    EXPECT_EQ(dump_compact(to_json(*info)),
              R"({"version":"0.3.0","notes":"","download_url":"https://example.test/dl",)"
              R"("sha256":"ab","published_at":"2024-05-01"})");
}

TEST(UpdateInfo, refuses_missing_members_and_other_types) {
    // In turn: published_at missing, sha256 missing, null notes, a numeric version, and two bodies
    // that are not objects. No member is optional here, unlike in the latest record.
    for (const char* body : {
             R"({"version":"1","notes":"","download_url":"u","sha256":"s"})",
             R"({"version":"1","notes":"","download_url":"u","published_at":"p"})",
             R"({"version":"1","notes":null,"download_url":"u","sha256":"s","published_at":"p"})",
             R"({"version":1,"notes":"","download_url":"u","sha256":"s","published_at":"p"})",
             R"(null)",
             R"([])",
         }) {
        const auto value = parse_strict_json(body);
        // The body must parse first, so that the refusal below is known to come from the decoder
        // and not from the parser.
        ASSERT_TRUE(value) << body;
        EXPECT_FALSE(decode_update_info(*value)) << body;
    }
}

} // namespace
} // namespace varn
