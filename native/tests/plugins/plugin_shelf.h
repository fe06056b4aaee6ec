#pragma once

#include "service/command_context.h"
#include "support/test_hub.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace varn::test {

/// A catalogue that a test hub serves and changes while it runs: "catalog" lists the plug-ins
/// (for the bearer token "tok" only; 401 otherwise) and "download" answers each slug's archive,
/// a stored ZIP holding PRODUCT.vst3 with version.txt.
class PluginShelf {
  public:
    explicit PluginShelf(TestHub& hub);

    /// Adds or replaces a plug-in; the archive carries `version` and the catalogue its digest.
    void put(const std::string& slug, const std::string& product, const std::string& version);
    /// Adds or replaces a plug-in whose download is `archive` as it is (not an archive at all, say).
    void put_archive(const std::string& slug, const std::string& product, const std::string& version,
                     std::string archive);
    /// The archive the hub serves for `slug`.
    std::string archive(const std::string& slug) const;

  private:
    struct Entry {
        std::string product;
        std::string version;
        std::string archive;
    };
    struct State {
        std::mutex mutex;
        std::map<std::string, Entry> entries;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

/// While it lives, the hub's downloads stall: each head announces 64 MiB, the first 64 KiB follow
/// and then nothing. Its end lets the hub's threads go, which the hub waits for when it stops.
class StalledDownloads {
  public:
    explicit StalledDownloads(TestHub& hub);
    ~StalledDownloads();
    StalledDownloads(const StalledDownloads&) = delete;
    StalledDownloads& operator=(const StalledDownloads&) = delete;

  private:
    std::promise<void> m_release;
};

/// The arguments the page passes to a command on one plug-in: `{"plugin": ROW}`, with the row of
/// `slug` as fetch_catalog answers it now. A test fails, and the answer is "{}", when there is none.
std::string plugin_args(const CommandContext& context, const std::string& slug);

/// The value of `name` in a request target's query ("" when absent).
std::string query_value(const std::string& target, const std::string& name);

} // namespace varn::test
