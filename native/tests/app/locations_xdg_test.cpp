// Where the Linux build puts things: the XDG folders stand in for the Windows known folders (their
// Windows side is tested with the platform layer), and environment values need not be UTF-8.

#include "app/locations.h"

#include "base/identity.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::ScopedEnv;

TEST(Locations, a_service_base_that_is_not_utf8_is_not_used) {
    ScopedEnv env("OMBREL_HUB_API_BASE", std::string("https://bad\xFF.test"));
    EXPECT_EQ(read_locations().api_base, identity::default_api_base);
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

TEST(Locations, paths_info_reads_the_folders_and_creates_nothing) {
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

} // namespace
} // namespace varn
