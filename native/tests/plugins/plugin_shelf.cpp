/*
 * Serves a plug-in catalogue that tests can change between requests, and downloads that hang on
 * purpose. The hub's handlers and the shelf share one state behind a mutex, so a put shows in the
 * next catalogue answer and the next download alike. The helpers close the loop: plugin_args
 * fetches a row of that catalogue through the real command, and query_value finds the slug a
 * download asks for.
 */
#include "plugin_shelf.h"

#include "base/json.h"
#include "plugins/digest.h"
#include "support/test_context.h"
#include "test_archive.h"

#include <gtest/gtest.h>

namespace varn::test {

PluginShelf::PluginShelf(TestHub& hub) {
    // The handlers hold the state itself and not the shelf, so a request answered after the shelf
    // is destroyed still finds its entries.
    hub.on("catalog", [state = m_state](const RecordedRequest& request) {
        if (request.header("Authorization") != "Bearer tok")
            return CannedResponse{.status = 401};
        const std::lock_guard guard(state->mutex);
        Json plugins = Json::array();
        for (const auto& [slug, entry] : state->entries) {
            // The digest is worked out afresh from the stored bytes, so it fits the download even
            // after put_archive.
            plugins.push_back(
                {{"slug", slug},
                 {"name", entry.product + " name"},
                 {"product", entry.product},
                 {"latest", {{"version", entry.version}, {"sha256", sha256_hex(bytes_of(entry.archive))}}}});
        }
        const Json body = {{"account", {{"email", "ada@example.test"}}}, {"plugins", plugins}};
        return CannedResponse{.status = 200, .body = body.dump()};
    });
    hub.on("download", [state = m_state](const RecordedRequest& request) {
        const std::lock_guard guard(state->mutex);
        const auto found = state->entries.find(query_value(request.target, "slug"));
        // An unknown slug and a wrong token get the same 404; a target without a slug looks up "".
        if (request.header("Authorization") != "Bearer tok" || found == state->entries.end()) {
            return CannedResponse{.status = 404, .body = R"({"error":"No such build."})"};
        }
        return CannedResponse{
            .status = 200, .body = found->second.archive, .content_type = "application/zip"};
    });
}

void PluginShelf::put(const std::string& slug, const std::string& product, const std::string& version) {
    const std::lock_guard guard(m_state->mutex);
    m_state->entries[slug] = Entry{
        product, version, stored_zip({{product + ".vst3/", ""}, {product + ".vst3/version.txt", version}})};
}

void PluginShelf::put_archive(const std::string& slug, const std::string& product, const std::string& version,
                              std::string archive) {
    const std::lock_guard guard(m_state->mutex);
    m_state->entries[slug] = Entry{product, version, std::move(archive)};
}

std::string PluginShelf::archive(const std::string& slug) const {
    const std::lock_guard guard(m_state->mutex);
    return m_state->entries.at(slug).archive;
}

std::string query_value(const std::string& target, const std::string& name) {
    const auto query = target.find('?');
    if (query == std::string::npos)
        return {};
    std::size_t start = query + 1;
    while (start <= target.size()) {
        // The last pair has no '&' after it: find gives npos, the end becomes the target's size,
        // and the next start lies past it and ends the loop. In "/download?a=1&slug=verb" the
        // second pair gives "verb". Nothing is percent-decoded.
        const auto end = std::min(target.find('&', start), target.size());
        const std::string pair = target.substr(start, end - start);
        if (pair.starts_with(name + "="))
            return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

std::string plugin_args(const CommandContext& context, const std::string& slug) {
    const auto catalog = call_command(context, "fetch_catalog");
    EXPECT_TRUE(catalog) << catalog.error();
    if (catalog) {
        for (const Json& plugin : (*catalog)["plugins"]) {
            if (plugin["slug"] == slug)
                return dump_compact(Json{{"plugin", plugin}});
        }
    }
    // Reached when the fetch failed as well as when no row has the slug.
    ADD_FAILURE() << "no row " << slug;
    return "{}";
}

StalledDownloads::StalledDownloads(TestHub& hub) {
    hub.on("download", CannedResponse{.body = std::string(64 << 10, 'z'),
                                      .content_type = "application/zip",
                                      .announced_length = std::size_t{64} << 20,
                                      .before_closing = [released = m_release.get_future().share()] {
                                          released.wait();
                                      }});
}

StalledDownloads::~StalledDownloads() {
    // Wakes every download waiting on the shared future; one that comes to wait later passes at
    // once.
    m_release.set_value();
}

} // namespace varn::test
