#include "app/open_url_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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
        write_stand_in("dir=$(dirname \"$0\")\nprintf '%s\\0' \"$@\" > \"$dir/args.part\"\n"
                       "mv \"$dir/args.part\" \"$dir/args\"\nexit 0\n");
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
    /// What the stand-in was given, once it has run (it is not waited for); taken away after.
    std::vector<std::string> recorded_args() const {
        for (int i = 0; i < 500 && !fs::exists(m_dir / "args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(m_dir / "args", std::ios::binary);
        std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> args;
        for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
             start = end + 1) {
            args.push_back(all.substr(start, end - start));
        }
        in.close();
        fs::remove(m_dir / "args");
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

TEST_F(OpenUrlTest, xdg_open_is_not_waited_for_and_only_a_failure_to_start_it_is_reported) {
    // The call runs on the UI thread: once xdg-open runs, the URL is the system's, and how xdg-open
    // ends is not waited for (a failure goes to standard error).
    write_stand_in("touch \"$(dirname \"$0\")/ran\"\nexit 3\n");
    EXPECT_TRUE(open_url("https://example.test"));
    for (int i = 0; i < 500 && !fs::exists(m_dir / "ran"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(m_dir / "ran"));

    setenv("PATH", "/nonexistent-folder", 1);
    EXPECT_EQ(open_url("https://example.test").error(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace varn
