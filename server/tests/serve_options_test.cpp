// The options of `serve`, from its arguments to what the server is started with.

#include "serve_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace varn::server {
namespace {

// Each row's arguments are added after a fixed "hub.db --port 0" and go through both parse_args
// and serve_options_of, so a switch lost in either step shows up here.
TEST(ServeOptions, the_download_switches_reach_the_server_options) {
    struct Case {
        std::vector<std::string> args;
        DownloadSwitches expected;
    };
    // The empty row checks the defaults. Values are given both as a separate argument and after an
    // equals sign. 18446744073709551615 is the largest 64-bit unsigned number, which a signed or
    // floating-point conversion on the way would not preserve.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--no-ranges"}, {.ranges = false}},
        {{"--download-rate", "65536"}, {.bytes_per_second = 65536}},
        {{"--drop-download-after=100000"}, {.drop_at = 100000}},
        {{"--drop-download-after", "18446744073709551615", "--drop-downloads", "2", "--no-ranges"},
         {.ranges = false, .drop_at = 18446744073709551615u, .drop_count = 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"hub.db", "--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto parsed = parse_args(args, serve_accepted_options());
        ASSERT_TRUE(parsed) << parsed.error();
        const auto options = serve_options_of(*parsed);
        ASSERT_TRUE(options) << options.error();
        EXPECT_TRUE(options->download == c.expected) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->port, 0);
        EXPECT_EQ(options->listen, "127.0.0.1");
    }
}

} // namespace
} // namespace varn::server
