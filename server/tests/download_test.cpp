// Downloads through HTTP on loopback: byte ranges, validators and the switches that make a poor line.

#include "account_store.h"
#include "catalog_store.h"
#include "service_fixture.h"
#include "session_token.h"

#include <gtest/gtest.h>

#include <chrono>

namespace varn::server::testing {
namespace {

constexpr const char* download_path = "/api/hub/download?slug=wave&platform=win&channel=stable";
// The range cases depend on this size: bytes=299990-400000 is clipped to the last 10 bytes, while
// 400000 and 900000 lie past the end. A new size means working out those cases again.
constexpr std::size_t archive_bytes = 300000;

/// What a client got before the answer ended, cleanly or not.
struct Received {
    // Stays false when the connection breaks before the promised length has arrived. The other
    // fields still hold whatever came until then.
    bool complete = false;
    int status = 0;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string("<none>") : found->second;
    }
};

/// A service with one build of a fixed archive and the session "fixed-token", started with the
/// download switches a test gives.
class Downloads : public ::testing::Test {
  protected:
    // Called by each test itself instead of from SetUp, because the switches have to be known
    // before the server starts. The build, account and session are added afterwards, through the
    // database object the running service was started with.
    void start(DownloadSwitches switches = {}) {
        const auto path = m_folder.path() / "hub.db";
        ServeOptions options;
        options.download = switches;
        m_service = RunningService::start(path, options);
        ASSERT_TRUE(m_service);
        // A ZIP signature followed by 299,996 bytes of noise. Noise hardly repeats, so a range
        // served from a wrong offset fails the comparison, which a run of equal bytes would not
        // show.
        m_archive = std::string("PK\x03\x04", 4) + noise(archive_bytes - 4);
        // RunningService::start gives the server the storage beside the same path, so the file
        // written here is the one it can serve.
        auto stored = ArchiveStorage::beside(path).store_bytes(m_archive);
        ASSERT_TRUE(stored) << stored.error();
        BuildInfo build;
        build.version = "1.0.0";
        build.archive = stored->file_name;
        build.size = stored->size;
        build.sha256 = stored->sha256;
        // An entity tag carries its double quotes as part of the value. If-Range has to send them
        // too, so they are kept in the member.
        m_etag = "\"" + stored->sha256 + "\"";
        ASSERT_TRUE(
            CatalogStore(m_service->database()).add_build({"wave", "Wave", "Wave"}, Pricing::Free, build));
        AccountStore accounts(m_service->database());
        // The hash is only a filler: the tests here send a ready session token and do not sign in
        // with a password.
        ASSERT_TRUE(accounts.add_account("solo@ombrel.example", "", "$argon2id$unused"));
        // Account 1 is the one just added to the new database. The session is stored under the
        // digest, while get() sends the plain "fixed-token".
        ASSERT_TRUE(accounts.add_session(1, token_digest("fixed-token"), "", ""));
    }

    // Fetches with callbacks instead of a plain Get, so that the bytes of a download that breaks
    // off are kept for the test to compare. Each call makes its own client, so a connection cut in
    // one call is not reused by the next.
    Received get(httplib::Headers headers, const std::string& path = download_path) const {
        headers.emplace("Authorization", "Bearer fixed-token");
        Received received;
        auto http = m_service->client();
        auto result = http.Get(
            path, headers,
            [&](const httplib::Response& response) {
                received.status = response.status;
                received.headers = response.headers;
                // Returning false here or in the callback below would cancel the transfer, and the
                // result would look like a lost connection.
                return true;
            },
            [&](const char* data, std::size_t length) {
                received.body.append(data, length);
                return true;
            });
        // The result is false only for a failed transfer. A 404 or 416 that arrives whole still
        // counts as complete.
        received.complete = static_cast<bool>(result);
        return received;
    }

    std::string total() const { return std::to_string(m_archive.size()); }

    TempFolder m_folder;
    std::unique_ptr<RunningService> m_service;
    std::string m_archive;
    std::string m_etag;
};

TEST_F(Downloads, a_range_is_answered_with_its_bytes_and_a_whole_download_with_all) {
    start();
    struct Case {
        std::string range;
        std::string if_range;
        std::size_t first; ///< of the bytes expected
        std::size_t length;
        int status;
    };
    const std::size_t size = archive_bytes;
    // An empty range or if_range means that the header is not sent. "bytes=-1" asks for the last
    // byte, number 299,999. Two ranges in one request get the whole archive with 200. An If-Range
    // tag that does not match switches the range off before its bounds count, so even
    // bytes=900000- is answered with 200 and not with 416.
    const std::vector<Case> cases = {
        {"", "", 0, size, 200},
        {"bytes=0-", "", 0, size, 206},
        {"bytes=100000-", "", 100000, size - 100000, 206},
        {"bytes=70000-70099", "", 70000, 100, 206},
        {"bytes=299990-400000", "", 299990, 10, 206},
        {"bytes=-1", "", size - 1, 1, 206},
        {"bytes=0-9,20-29", "", 0, size, 200},
        {"bytes=100000-", "<etag>", 100000, size - 100000, 206},
        {"bytes=100000-", "\"an older build\"", 0, size, 200},
        {"bytes=900000-", "\"an older build\"", 0, size, 200},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        if (!c.range.empty()) {
            headers.emplace("Range", c.range);
        }
        if (!c.if_range.empty()) {
            // "<etag>" stands for the tag of the stored archive, and the failure text built below
            // keeps the short form.
            headers.emplace("If-Range", c.if_range == "<etag>" ? m_etag : c.if_range);
        }
        const Received got = get(headers);
        const std::string what = "Range \"" + c.range + "\", If-Range \"" + c.if_range + "\"";
        ASSERT_TRUE(got.complete) << what;
        EXPECT_EQ(got.status, c.status) << what;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print up to 300,000 binary bytes on
        // a mismatch; the size is enough to start from.
        EXPECT_TRUE(got.body == m_archive.substr(c.first, c.length))
            << what << ": " << got.body.size() << " bytes";
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.length)) << what;
        // The last position in Content-Range is inclusive, hence the minus one: first 70000 with
        // length 100 gives "bytes 70000-70099/300000". An answer with 200 must not have the header
        // at all.
        EXPECT_EQ(got.header("Content-Range"), c.status == 206 ? "bytes " + std::to_string(c.first) + "-" +
                                                                     std::to_string(c.first + c.length - 1) +
                                                                     "/" + total()
                                                               : "<none>")
            << what;
        EXPECT_EQ(got.header("Content-Type"), "application/zip") << what;
        EXPECT_EQ(got.header("ETag"), m_etag) << what;
        EXPECT_EQ(got.header("Accept-Ranges"), "bytes") << what;
    }
}

// The three ranges select no byte: one starts exactly at 300000, the first position after the last
// byte, one lies wholly beyond the end, and one asks for the last zero bytes.
TEST_F(Downloads, a_range_past_the_end_is_416_and_a_range_never_cuts_an_error_text) {
    start();
    for (const std::string& range :
         std::vector<std::string>{"bytes=" + total() + "-", "bytes=400000-400010", "bytes=-0"}) {
        const Received got = get({{"Range", range}});
        ASSERT_TRUE(got.complete) << range;
        EXPECT_EQ(got.status, 416) << range;
        EXPECT_EQ(got.header("Content-Range"), "bytes */" + total()) << range;
        EXPECT_EQ(got.header("ETag"), m_etag) << range;
        EXPECT_EQ(got.body,
                  R"({"error":"The requested range starts past the end of the archive of Wave 1.0.0."})")
            << range;
    }
    // The error text is longer than five bytes, so bytes=5- would fit it. Applying the range there
    // would turn the 404 into a 206 with the start of the JSON missing.
    const Received unknown =
        get({{"Range", "bytes=5-"}}, "/api/hub/download?slug=nothing&platform=win&channel=stable");
    ASSERT_TRUE(unknown.complete);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"error":"There is no plug-in \"nothing\"."})");
    EXPECT_EQ(unknown.header("Content-Range"), "<none>");
}

// The drop byte is a position in the archive, not a count of bytes sent. With the drop at 100000,
// a request for bytes=40000- gets 60,000 bytes and then loses the connection, although
// Content-Length promised 260,000. No drop_count is given, and all three requests in the loop are
// cut.
TEST_F(Downloads, a_download_cut_at_the_drop_byte_completes_when_resumed_from_there) {
    constexpr std::size_t drop_at = 100000;
    start({.drop_at = drop_at});
    for (const std::string range : {"", "bytes=0-", "bytes=40000-"}) {
        const Received cut = get(range.empty() ? httplib::Headers{} : httplib::Headers{{"Range", range}});
        const std::size_t first = range == "bytes=40000-" ? 40000 : 0;
        EXPECT_FALSE(cut.complete) << "a lost connection, not a clean end, for \"" << range << "\"";
        EXPECT_EQ(cut.header("Content-Length"), std::to_string(archive_bytes - first)) << range;
        EXPECT_TRUE(cut.body == m_archive.substr(first, drop_at - first))
            << range << ": " << cut.body.size() << " bytes";
    }
    // This answer starts at the drop byte instead of running across it, so it reaches the end.
    // Joined to the first 100,000 bytes it must give the archive with no byte missing or doubled.
    const Received rest = get({{"Range", "bytes=" + std::to_string(drop_at) + "-"}, {"If-Range", m_etag}});
    ASSERT_TRUE(rest.complete);
    EXPECT_EQ(rest.status, 206);
    EXPECT_TRUE(m_archive.substr(0, drop_at) + rest.body == m_archive)
        << rest.body.size() << " bytes resumed";
    // Bytes 0 to 99999 are exactly the 100,000 that may pass before the drop.
    const Received before = get({{"Range", "bytes=0-" + std::to_string(drop_at - 1)}});
    EXPECT_TRUE(before.complete) << "an answer that ends at the drop byte is not cut";
    EXPECT_EQ(before.body.size(), drop_at);
}

// With ranges off, the server ignores the Range header even when If-Range matches. A start at
// 900000 therefore gets the whole archive with 200, where the range-aware server would answer 416.
TEST_F(Downloads, without_ranges_a_resume_gets_the_whole_archive_and_only_the_counted_drops_happen) {
    constexpr std::size_t drop_at = 120000;
    start({.ranges = false, .drop_at = drop_at, .drop_count = 1});
    // Has to come first: it uses up the single drop, and the requests in the loop can complete
    // only after that.
    const Received cut = get({});
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.body.size(), drop_at);
    for (const std::string& range :
         std::vector<std::string>{"bytes=" + std::to_string(drop_at) + "-", "bytes=900000-"}) {
        const Received again = get({{"Range", range}, {"If-Range", m_etag}});
        ASSERT_TRUE(again.complete) << range << ": the one drop allowed has happened";
        EXPECT_EQ(again.status, 200) << range;
        EXPECT_TRUE(again.body == m_archive) << range << ": " << again.body.size() << " bytes";
        EXPECT_EQ(again.header("Content-Range"), "<none>") << range;
        EXPECT_EQ(again.header("Accept-Ranges"), "none") << range;
        EXPECT_EQ(again.header("ETag"), m_etag) << range;
    }
}

TEST_F(Downloads, the_download_rate_paces_the_body) {
    start({.bytes_per_second = 100000});
    const auto started = std::chrono::steady_clock::now();
    // A part of the archive keeps the test short; all 300,000 bytes would take about 3 seconds at
    // this rate.
    const Received got = get({{"Range", "bytes=0-39999"}});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(got.complete);
    EXPECT_TRUE(got.body == m_archive.substr(0, 40000));
    // 40,000 bytes at 100,000 a second go out in pieces of 10,000, the last after 0.4 s. A lower
    // bound only: a busy machine makes the answer slower, never faster.
    EXPECT_GE(took, std::chrono::milliseconds(400));
}

} // namespace
} // namespace varn::server::testing
