#include "shell/page_assets.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace varn {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(VARN_PAGE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageAssets, the_four_files_round_trip_through_brotli_byte_for_byte) {
    for (const char* name : {"index.html", "main.js", "styles.css", "varn-logo.svg"}) {
        auto embedded = embedded_page_file(std::string("/") + name);
        ASSERT_TRUE(embedded) << name;
        EXPECT_EQ(*embedded, source_file(name)) << name;
    }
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
