/*
 * Pins the text that reason_phrase gives for HTTP status codes: one table of codes with a phrase,
 * one list of codes that must give the unknown text.
 */
#include "service/reason_phrase.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

// The table follows the older names for 413 and 422, Payload Too Large and Unprocessable Entity,
// where the current HTTP standard says Content.
TEST(ReasonPhrase, registered_codes_have_their_phrase_and_three_keep_the_older_wording) {
    const std::pair<long, std::string_view> cases[] = {
        {100, "Continue"},
        {103, "Early Hints"},
        {200, "OK"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {308, "Permanent Redirect"},
        {401, "Unauthorized"},
        {404, "Not Found"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {416, "Range Not Satisfiable"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : cases) {
        EXPECT_EQ(reason_phrase(code), phrase) << code;
    }
}

TEST(ReasonPhrase, other_codes_are_unknown) {
    // Several of these sit right beside known codes, such as 104 after 103 and 209 after 208, so a
    // lookup by range would fail here.
    for (long code :
         {0L, 99L, 104L, 209L, 299L, 306L, 309L, 419L, 420L, 427L, 430L, 450L, 509L, 512L, 520L, 999L}) {
        EXPECT_EQ(reason_phrase(code), "<unknown status code>") << code;
    }
}

} // namespace
} // namespace varn
