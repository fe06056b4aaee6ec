#include "app/open_url_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;

// Puts a stand-in xdg-open first on PATH that records its arguments, NUL-separated.
class OpenUrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("open-url-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_old_path = std::getenv("PATH");
        write_stand_in("printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 0\n");
        setenv("PATH", (m_dir.string() + ":" + m_old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_old_path.c_str(), 1);
        fs::remove_all(m_dir);
    }
    void write_stand_in(const std::string& body) {
        const fs::path script = m_dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n" << body;
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> recorded_args() const {
        std::ifstream in(m_dir / "args", std::ios::binary);
        std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> args;
        for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
             start = end + 1) {
            args.push_back(all.substr(start, end - start));
        }
        return args;
    }

    fs::path m_dir;
    std::string m_old_path;
};

TEST_F(OpenUrlTest, an_https_url_reaches_the_system_as_one_unchanged_argument) {
    const std::string urls[] = {
        "https://",
        "https://example.test/download?a=1&b=2",
        "https://example.test/a b \"quoted\" 'single'",
        "https://example.test/$(touch pwned)`id`;rm -rf x|cat>y",
        "https://example.test/\u00e9\u2028\t",
    };
    for (const auto& url : urls) {
        auto opened = open_url(url);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(recorded_args(), std::vector<std::string>{url});
    }
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenUrlTest, anything_but_an_exact_https_prefix_is_refused_and_nothing_opens) {
    for (const char* url :
         {" https://example.test", "HTTPS://example.test", "Https://example.test", "http://example.test",
          "file:///etc/passwd", "", "https:/", "https:example.test"}) {
        auto opened = open_url(url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error(), "Only https URLs are permitted.");
    }
    EXPECT_FALSE(fs::exists(m_dir / "args"));
}

TEST_F(OpenUrlTest, a_system_failure_is_reported_with_its_text) {
    write_stand_in("exit 3\n");
    EXPECT_EQ(open_url("https://example.test").error(), "xdg-open could not open the URL (exit status 3)");

    setenv("PATH", "/nonexistent-folder", 1);
    EXPECT_EQ(open_url("https://example.test").error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace varn
