/*
 * Checks how version texts are parsed and compared, with a table of texts held against 0.2.0 and
 * with the running version held against itself. A part that is not a number counts as 0 instead of
 * failing the whole text, so even "latest" has a triple.
 */
#include "plugins/hub_version.h"

#include "base/identity.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(VersionParse, reads_the_published_examples_against_a_running_0_2_0) {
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
        EXPECT_EQ(is_newer(c.version, "0.2.0"), c.newer) << c.version;
    }
}

TEST(VersionParse, the_running_version_is_not_newer_than_itself) {
    EXPECT_FALSE(is_newer_than_running(identity::version));
    // One major version up is newer whatever the running minor and patch numbers are.
    EXPECT_TRUE(is_newer_than_running(std::to_string(identity::version_major + 1) + ".0.0"));
}

} // namespace
} // namespace varn
