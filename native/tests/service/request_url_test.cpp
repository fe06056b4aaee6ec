/*
 * Checks how request URLs are built, form-encoded, resolved after a redirect and compared by
 * origin, using literal inputs and results.
 */
#include "service/request_url.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(RequestUrl, the_query_is_appended_to_an_http_url_as_written_out) {
    EXPECT_EQ(request_url("http://127.0.0.1:8080/api/hub/catalog", {{"platform", "win"}}).value(),
              "http://127.0.0.1:8080/api/hub/catalog?platform=win");
    EXPECT_EQ(request_url("HTTPS://hub.example/staging/api/hub/login", {}).value(),
              "https://hub.example/staging/api/hub/login");
    // A URL that already has a query gets the new pairs after an ampersand, not a second question
    // mark.
    EXPECT_EQ(request_url("http://h/api/hub/x?keep=1", {{"a", "b c"}}).value(),
              "http://h/api/hub/x?keep=1&a=b+c");
}

TEST(RequestUrl, form_encoding_keeps_only_letters_digits_and_four_marks) {
    // A space becomes a plus, the two UTF-8 bytes of one letter become %C3%A9, and an empty pair
    // still leaves its equals sign.
    EXPECT_EQ(form_encode({{"a b", "x+y&z=1/2?~!'()\xC3\xA9*-._"}, {"", ""}}),
              "a+b=x%2By%26z%3D1%2F2%3F%7E%21%27%28%29%C3%A9*-._&=");
}

TEST(RequestUrl, a_redirect_location_resolves_against_the_request) {
    EXPECT_EQ(resolve_location("http://h:1/api/hub/catalog?platform=win", "/next").value(),
              "http://h:1/next");
    // A relative location replaces only the last path segment, here catalog.
    EXPECT_EQ(resolve_location("http://h:1/api/hub/catalog", "other").value(), "http://h:1/api/hub/other");
    EXPECT_EQ(resolve_location("http://h:1/a", "https://elsewhere/b?c=d").value(), "https://elsewhere/b?c=d");
}

TEST(RequestUrl, origins_compare_scheme_host_and_port) {
    // A missing port counts as the scheme's default, and host case is ignored.
    EXPECT_TRUE(same_origin("http://h/a", "http://H:80/b"));
    EXPECT_TRUE(same_origin("https://h/a", "https://h:443/b"));
    EXPECT_FALSE(same_origin("http://h/a", "https://h/a"));
    EXPECT_FALSE(same_origin("http://h:1/a", "http://h:2/a"));
    EXPECT_FALSE(same_origin("http://h/a", "http://g/a"));
}

} // namespace
} // namespace varn
