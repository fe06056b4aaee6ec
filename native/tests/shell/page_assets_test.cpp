#include "shell/page_assets.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varn {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(VARN_PAGE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of the files in the page folder.
std::vector<std::string> page_folder_files() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VARN_PAGE_DIR, error)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PageAssets, every_file_of_the_page_folder_round_trips_through_brotli_byte_for_byte) {
    const std::vector<std::string> names = page_folder_files();
    // So that a folder read wrongly, or not at all, cannot pass.
    for (const char* name : {"index.html", "main.js", "styles.css", "varn-logo.svg"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << name << " is not in the page folder";
    }
    for (const std::string& name : names) {
        auto embedded = embedded_page_file("/" + name);
        ASSERT_TRUE(embedded) << name;
        EXPECT_EQ(*embedded, source_file(name)) << name;
    }
}

TEST(PageAssets, every_script_of_the_page_is_served_as_javascript) {
    // The page's scripts are modules, which a web view runs only with a JavaScript content type.
    int scripts = 0;
    for (const std::string& name : page_folder_files()) {
        if (!name.ends_with(".js")) {
            continue;
        }
        ++scripts;
        const PageAsset asset = serve_page_asset("/" + name);
        EXPECT_EQ(asset.content_type, "text/javascript") << name;
        EXPECT_EQ(asset.body, source_file(name)) << name;
    }
    EXPECT_GT(scripts, 1);
}

TEST(PageAssets, requests_resolve_by_the_serving_rules) {
    struct Case {
        const char* request;
        const char* served_file;
        const char* content_type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html"},
        {"", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/main.js", "main.js", "text/javascript"},
        {"/styles.css", "styles.css", "text/css"},
        {"/varn-logo.svg", "varn-logo.svg", "image/svg+xml"},
        {"/index", "index.html", "text/html"},       // ".html" appended
        {"/missing.png", "index.html", "text/html"}, // falls back to the document
        {"/../etc/passwd", "index.html", "text/html"},
        {"/MAIN.JS", "index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const PageAsset asset = serve_page_asset(c.request);
        EXPECT_EQ(asset.body, source_file(c.served_file)) << c.request;
        EXPECT_EQ(asset.content_type, c.content_type) << c.request;
    }
}

TEST(PageAssets, no_other_file_is_served) {
    EXPECT_FALSE(embedded_page_file("/CMakeLists.txt"));
    EXPECT_FALSE(embedded_page_file("index.html")); // paths are absolute on the origin
}

TEST(PageAssets, the_window_paints_the_background_colour_of_the_page_it_shows) {
    const std::string css = *embedded_page_file("/styles.css");
    char expected[32];
    std::snprintf(expected, sizeof expected, "--bg: #%06x;",
                  static_cast<unsigned>(WindowConfig{}.background));
    EXPECT_NE(css.find(expected), std::string::npos) << "styles.css has no " << expected;
}

} // namespace
} // namespace varn
