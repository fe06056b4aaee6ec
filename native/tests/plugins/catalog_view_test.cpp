/*
 * Pins down how a decoded catalogue, the registry of installed versions and the set of pinned
 * slugs become the JSON the page receives. Each catalogue row takes its installed version, state
 * and pin by slug, and plugin_state turns the latest and installed versions into one word. The
 * state rule is tested alone first, then the whole path from parsed response through
 * make_catalog_view to to_json. Results are compared as compact text.
 */
#include "plugins/catalog_view.h"

#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

// Sets the version alone; the size and the other texts stay zero or empty, so a state in the cases
// below can only come from the version text.
Latest build(std::string version) {
    return Latest{std::move(version), 0, "", "", "", ""};
}

TEST(CatalogState, follows_the_rule_in_its_order_without_ordering_versions) {
    struct Case {
        std::optional<Latest> latest;
        std::optional<std::string> installed;
        std::string state;
    };
    // The rows follow the rule's order: no latest build gives "unavailable" whatever is installed,
    // then nothing installed gives "install", then identical text gives "current", and the rest
    // gives "update". Text is compared exactly, so installed "2.0" against latest "1.9" is an
    // update too, as is a difference of case or one trailing space.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "unavailable"},
        {std::nullopt, "1.0", "unavailable"},
        {build("1.0"), std::nullopt, "install"},
        {build("1.0"), "1.0", "current"},
        {build(""), "", "current"},
        {build("1.0.0"), "1.0", "update"},
        {build("v1.2"), "V1.2", "update"},
        {build("1.9"), "2.0", "update"},
        {build("1.0"), "1.0 ", "update"},
        {build("1.0"), "", "update"},
    };
    for (const auto& c : cases) {
        // Null means not installed, while a pointer to an empty string means installed with an
        // empty version: against "1.0" the first gives "install" and the second "update".
        EXPECT_EQ(plugin_state(c.latest, c.installed ? &*c.installed : nullptr), c.state)
            << (c.installed ? *c.installed : "(none)");
    }
}

TEST(CatalogView, merges_the_registry_and_writes_every_member_in_order) {
    const auto response = parse_strict_json(R"({
        "account": {"email": "ada@example.test"},
        "plugins": [
            {"slug": "verb", "name": "Verb", "product": "Verb FX", "is_free": true,
             "latest": {"version": "1.1", "size": 42, "sha256": "ab", "release_notes": "n",
                        "min_os": "10", "download_url": "https://d"}},
            {"slug": "comp", "name": "Comp", "product": "Comp", "latest": {"version": "2.0"}},
            {"slug": "gone", "name": "Gone", "product": "Gone", "latest": null},
            {"slug": "verb", "name": "Verb again", "product": "Verb FX", "latest": {"version": "1.0"}}
        ]})");
    ASSERT_TRUE(response);
    auto catalog = decode_catalog_resp(*response);
    ASSERT_TRUE(catalog);
    // "other" matches no catalogue row, so it must add none to the output.
    const InstalledRegistry registry{{"verb", "1.0"}, {"gone", "0.9"}, {"other", "3"}};

    // A pin counts only where the registry names the plug-in.
    const std::set<std::string> pinned{"verb", "comp"};

    const Json written = to_json(make_catalog_view(std::move(*catalog), registry, pinned, "/home/u/VST3"));

    // Members left out of the response are written with defaults, such as size 0 and is_free
    // false. The repeated slug "verb" keeps both rows, each judged by its own latest: installed
    // "1.0" is an update against 1.1 and current against 1.0.
    const auto expected = parse_strict_json(R"({
        "account": {"email": "ada@example.test", "display_name": ""},
        "plugins": [
            {"slug": "verb", "name": "Verb", "product": "Verb FX",
             "latest": {"version": "1.1", "size": 42, "sha256": "ab", "release_notes": "n",
                        "min_os": "10", "download_url": "https://d"},
             "installed": "1.0", "state": "update", "is_free": true, "pinned": true},
            {"slug": "comp", "name": "Comp", "product": "Comp",
             "latest": {"version": "2.0", "size": 0, "sha256": "", "release_notes": "",
                        "min_os": "", "download_url": ""},
             "installed": null, "state": "install", "is_free": false, "pinned": false},
            {"slug": "gone", "name": "Gone", "product": "Gone", "latest": null,
             "installed": "0.9", "state": "unavailable", "is_free": false, "pinned": false},
            {"slug": "verb", "name": "Verb again", "product": "Verb FX",
             "latest": {"version": "1.0", "size": 0, "sha256": "", "release_notes": "",
                        "min_os": "", "download_url": ""},
             "installed": "1.0", "state": "current", "is_free": false, "pinned": true}
        ],
        "vst3_dir": "/home/u/VST3"})");
    ASSERT_TRUE(expected);
    // Compared as text, so the order of the members counts too.
    EXPECT_EQ(dump_compact(written), dump_compact(*expected));
}

TEST(CatalogView, an_empty_catalogue_still_carries_the_account_and_folder) {
    // The registry entry and the pin for "x" have no catalogue row to attach to, so the plugins
    // list stays empty.
    const Json written =
        to_json(make_catalog_view(CatalogResp{{"a@b.c", "A"}, {}}, {{"x", "1"}}, {"x"}, "V"));
    EXPECT_EQ(dump_compact(written),
              R"({"account":{"email":"a@b.c","display_name":"A"},"plugins":[],"vst3_dir":"V"})");
}

} // namespace
} // namespace varn
