#include "app/app_paths.h"

#include "base/identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace varn {
namespace {

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

const std::string default_origin(identity::default_api_base);

TEST(AppPaths, default_origin_is_an_https_origin_without_path) {
    EXPECT_TRUE(default_origin.starts_with("https://"));
    EXPECT_EQ(default_origin.find('/', 8), std::string::npos);
}

TEST(AppPaths, endpoint_urls_follow_the_base) {
    struct Case {
        std::optional<std::string> base;
        std::string catalog_url;
        std::string reported_base;
    };
    const Case cases[] = {
        {std::nullopt, default_origin + "/api/hub/catalog", default_origin},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/hub/catalog", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api/hub/catalog", "http://127.0.0.1:8080/"},
        {"http://127.0.0.1:8080///", "http://127.0.0.1:8080/api/hub/catalog", "http://127.0.0.1:8080///"},
        {"https://example.test/staging", "https://example.test/staging/api/hub/catalog",
         "https://example.test/staging"},
        {"https://example.test/x\\", "https://example.test/x\\/api/hub/catalog", "https://example.test/x\\"},
        {"https://example.test ", "https://example.test /api/hub/catalog", "https://example.test "},
        {"", "/api/hub/catalog", ""},
        {"////", "/api/hub/catalog", "////"},
        {std::string("https://bad\xFF.test"), default_origin + "/api/hub/catalog", default_origin},
    };
    for (const auto& c : cases) {
        ScopedEnv env("OMBREL_HUB_API_BASE", c.base);
        EXPECT_EQ(AppPaths::api_url("catalog"), c.catalog_url) << c.base.value_or("(unset)");
        EXPECT_EQ(AppPaths::api_base(), c.reported_base);
        EXPECT_EQ(AppPaths::paths_info()["api_base"], c.reported_base);
    }
}

TEST(AppPaths, folders_follow_the_xdg_layout_and_are_read_on_every_call) {
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(AppPaths::vst3_dir(), "/home/tester/.local/share/Programs/Common/VST3");
    EXPECT_EQ(AppPaths::data_dir(), "/home/tester/.config/VARN Hub");
    EXPECT_EQ(AppPaths::installed_path(), "/home/tester/.config/VARN Hub/installed.json");

    ScopedEnv data2("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv config2("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(AppPaths::vst3_dir(), "/xdg/data/Programs/Common/VST3");
    EXPECT_EQ(AppPaths::installed_path(), "/xdg/config/VARN Hub/installed.json");
}

TEST(AppPaths, a_failed_folder_lookup_becomes_the_current_folder) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(AppPaths::vst3_dir(), "./Programs/Common/VST3");
    EXPECT_EQ(AppPaths::installed_path(), "./VARN Hub/installed.json");
}

TEST(AppPaths, paths_info_has_three_members_in_alphabetical_order_and_creates_nothing) {
    ScopedEnv home("HOME", "/nonexistent-home-for-test");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const Json info = AppPaths::paths_info();
    EXPECT_EQ(info.dump(),
              R"({"api_base":")" + AppPaths::api_base() +
                  R"(","data_dir":"/nonexistent-home-for-test/.config/VARN Hub",)"
                  R"("vst3_dir":"/nonexistent-home-for-test/.local/share/Programs/Common/VST3"})");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-home-for-test"));
}

TEST(AppPaths, paths_that_are_not_utf8_are_reported_with_replacement_characters) {
    ScopedEnv data("XDG_CONFIG_HOME", std::string("/tmp/bad\xFFname"));
    EXPECT_EQ(AppPaths::paths_info()["data_dir"], "/tmp/bad\xEF\xBF\xBDname/VARN Hub");
}

} // namespace
} // namespace varn
