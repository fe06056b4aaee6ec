// Reading the locations and proxies from the system: the one place the commands' world comes from
// the environment, so these tests change it.

#include "app/locations.h"

#include "base/identity.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varn {
namespace {

using test::ScopedEnv;

const std::string default_origin(identity::default_api_base);

TEST(Locations, the_default_origin_is_an_https_origin_without_path) {
    EXPECT_TRUE(default_origin.starts_with("https://"));
    EXPECT_EQ(default_origin.find('/', 8), std::string::npos);
}

TEST(Locations, the_service_base_is_taken_as_set_when_it_is_valid_utf8) {
    struct Case {
        std::optional<std::string> set;
        std::string base;
    };
    const Case cases[] = {
        {std::nullopt, default_origin},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080///", "http://127.0.0.1:8080///"},
        {"https://example.test ", "https://example.test "},
        {"", ""},
        {"https://\xC3\xA9xample.test", "https://\xC3\xA9xample.test"},
        {std::string("https://bad\xFF.test"), default_origin},
    };
    for (const auto& c : cases) {
        ScopedEnv env("OMBREL_HUB_API_BASE", c.set);
        EXPECT_EQ(read_locations().api_base, c.base) << c.set.value_or("(unset)");
        EXPECT_EQ(paths_info(read_locations())["api_base"], c.base);
    }
}

TEST(Locations, folders_follow_the_xdg_layout_and_are_read_on_every_call) {
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(read_locations().vst3_dir, "/home/tester/.local/share/Programs/Common/VST3");
    EXPECT_EQ(read_locations().data_dir, "/home/tester/.config/VARN Hub");
    EXPECT_EQ(read_locations().installed_path(), "/home/tester/.config/VARN Hub/installed.json");

    ScopedEnv data2("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv config2("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(read_locations().vst3_dir, "/xdg/data/Programs/Common/VST3");
    EXPECT_EQ(read_locations().installed_path(), "/xdg/config/VARN Hub/installed.json");
}

TEST(Locations, a_failed_folder_lookup_becomes_the_current_folder) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(read_locations().vst3_dir, "./Programs/Common/VST3");
    EXPECT_EQ(read_locations().installed_path(), "./VARN Hub/installed.json");
}

TEST(Locations, paths_info_has_three_members_in_alphabetical_order_and_creates_nothing) {
    ScopedEnv home("HOME", "/nonexistent-home-for-test");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv base("OMBREL_HUB_API_BASE", "http://127.0.0.1:9");
    EXPECT_EQ(paths_info(read_locations()).dump(),
              R"({"api_base":"http://127.0.0.1:9","data_dir":"/nonexistent-home-for-test/.config/VARN Hub",)"
              R"("vst3_dir":"/nonexistent-home-for-test/.local/share/Programs/Common/VST3"})");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-home-for-test"));
}

TEST(Locations, paths_that_are_not_utf8_are_reported_with_replacement_characters) {
    ScopedEnv data("XDG_CONFIG_HOME", std::string("/tmp/bad\xFFname"));
    EXPECT_EQ(paths_info(read_locations())["data_dir"], "/tmp/bad\xEF\xBF\xBDname/VARN Hub");
}

TEST(Locations, proxy_variables_are_read_in_both_spellings_and_empty_ones_are_left_out) {
    ScopedEnv lower("https_proxy", "http://lower.test:1");
    ScopedEnv upper("HTTP_PROXY", "http://upper.test:2");
    ScopedEnv empty("ALL_PROXY", "");
    ScopedEnv unset("no_proxy", std::nullopt);
    ScopedEnv others[] = {{"http_proxy", std::nullopt},
                          {"HTTPS_PROXY", std::nullopt},
                          {"all_proxy", std::nullopt},
                          {"NO_PROXY", std::nullopt}};
    const ProxyVariables expected{{"HTTP_PROXY", "http://upper.test:2"},
                                  {"https_proxy", "http://lower.test:1"}};
    EXPECT_EQ(read_proxy_variables(), expected);
}

} // namespace
} // namespace varn
