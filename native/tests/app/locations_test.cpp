// Reading the service base and the proxy variables from the environment: the one place the
// commands' world comes from it, so these tests change it.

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

TEST(Locations, the_service_base_is_taken_exactly_as_set) {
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
        {"https://h\xC3\xBC"
         "b.example/\xE2\x82\xAC/\xF0\x9F\x8E\xB5",
         "https://h\xC3\xBC"
         "b.example/\xE2\x82\xAC/\xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("OMBREL_HUB_API_BASE", c.set);
        EXPECT_EQ(read_locations().api_base, c.base) << c.set.value_or("(unset)");
        EXPECT_EQ(paths_info(read_locations())["api_base"], c.base);
    }
}

TEST(Locations, paths_info_has_three_members_in_alphabetical_order) {
    const Locations locations{"http://127.0.0.1:9", "/config/VARN Hub", "/data/Programs/Common/VST3"};
    EXPECT_EQ(paths_info(locations).dump(),
              R"({"api_base":"http://127.0.0.1:9","data_dir":"/config/VARN Hub",)"
              R"("vst3_dir":"/data/Programs/Common/VST3"})");
}

TEST(Locations, proxy_variables_are_read_in_both_spellings_and_empty_ones_are_left_out) {
    ScopedEnv unset[] = {{"http_proxy", std::nullopt},
                         {"HTTPS_PROXY", std::nullopt},
                         {"all_proxy", std::nullopt},
                         {"no_proxy", std::nullopt},
                         {"NO_PROXY", std::nullopt}};
    ScopedEnv lower("https_proxy", "http://lower.test:1");
    ScopedEnv upper("HTTP_PROXY", "http://upper.test:2");
    ScopedEnv empty("ALL_PROXY", "");
#ifdef _WIN32
    // Windows's variable names ignore case: each value answers to both spellings.
    const ProxyVariables expected{{"HTTPS_PROXY", "http://lower.test:1"},
                                  {"HTTP_PROXY", "http://upper.test:2"},
                                  {"http_proxy", "http://upper.test:2"},
                                  {"https_proxy", "http://lower.test:1"}};
#else
    const ProxyVariables expected{{"HTTP_PROXY", "http://upper.test:2"},
                                  {"https_proxy", "http://lower.test:1"}};
#endif
    EXPECT_EQ(read_proxy_variables(), expected);
}

} // namespace
} // namespace varn
