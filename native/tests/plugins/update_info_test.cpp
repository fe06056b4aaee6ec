/*
 * Checks, without a hub, the two steps behind an update check: reading a version text as three
 * numbers to compare with the running version, and turning a JSON value into an update record and
 * back. The version cases pin down what malformed text gives, because parsing has no failure
 * result and falls back to zeros.
 */
#include "plugins/update_info.h"

#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(VersionParse, reads_the_published_examples_against_the_running_version) {
    struct Case {
        std::string version;
        VersionTriple triple;
        bool newer;
    };
    const Case cases[] = {
        {"0.3.0", {0, 3, 0}, true},
        {"v0.2.1", {0, 2, 1}, true},
        {"0.10.0", {0, 10, 0}, true},
        {"1.0.0-rc1", {1, 0, 0}, true},
        {"0.2", {0, 2, 0}, false},
        {"0.2.0", {0, 2, 0}, false},
        {"0.2.1-beta", {0, 2, 0}, false},
        {"0.2.1.5", {0, 2, 0}, false},
        {"0.1.9", {0, 1, 9}, false},
        {" 1.0.0", {0, 0, 0}, false},
        {"", {0, 0, 0}, false},
        {"latest", {0, 0, 0}, false},
        // Further cases of the same rule.
        {"vv1.0.0", {1, 0, 0}, true},
        {"V1.0.0", {0, 0, 0}, false},
        {"+0.+3.+0", {0, 3, 0}, true},
        {"++1.0.0", {0, 0, 0}, false},
        {"-1.3.0", {0, 3, 0}, true},
        {"0.3", {0, 3, 0}, true},
        {"0..1", {0, 0, 1}, false},
        {"1", {1, 0, 0}, true},
        {"0.2.", {0, 2, 0}, false},
        {"0.2.1 ", {0, 2, 0}, false},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0}, true},
        {"18446744073709551616.9.0", {0, 9, 0}, true},
        {"0.2.00001", {0, 2, 1}, true},
        {"\xEF\xBC\x91.0.0", {0, 0, 0}, false}, // a full-width digit is not a digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.version), c.triple) << c.version;
        // This column depends on the running version. It holds for 0.2.0, since {0, 2, 0} is not
        // newer and {0, 2, 1} is.
        EXPECT_EQ(is_newer_than_running(c.version), c.newer) << c.version;
    }
}

// The input has its members in another order and one too many; the output has the fixed order and
// drops the extra one.
TEST(UpdateInfo, decodes_the_five_required_strings_and_writes_exactly_them) {
    const auto value = parse_strict_json(R"({"published_at":"2024-05-01","extra":1,"sha256":"ab",
        "download_url":"https://example.test/dl","notes":"","version":"0.3.0"})");
    ASSERT_TRUE(value);
    const auto info = decode_update_info(*value);
    ASSERT_TRUE(info);
    EXPECT_EQ(dump_compact(to_json(*info)),
              R"({"version":"0.3.0","notes":"","download_url":"https://example.test/dl",)"
              R"("sha256":"ab","published_at":"2024-05-01"})");
}

// A null or a number in place of a text is refused just like an absent member, and so is a value
// that is no object.
TEST(UpdateInfo, refuses_missing_members_and_other_types) {
    for (const char* body : {
             R"({"version":"1","notes":"","download_url":"u","sha256":"s"})",
             R"({"version":"1","notes":"","download_url":"u","published_at":"p"})",
             R"({"version":"1","notes":null,"download_url":"u","sha256":"s","published_at":"p"})",
             R"({"version":1,"notes":"","download_url":"u","sha256":"s","published_at":"p"})",
             R"(null)",
             R"([])",
         }) {
        const auto value = parse_strict_json(body);
        // The bodies are valid JSON, so the refusal below comes from the decoding and not from the
        // parser.
        ASSERT_TRUE(value) << body;
        EXPECT_FALSE(decode_update_info(*value)) << body;
    }
}

} // namespace
} // namespace varn
