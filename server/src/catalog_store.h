#pragma once

#include "database.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::server {

inline constexpr std::string_view default_platform = "win";
inline constexpr std::string_view default_channel = "stable";

struct PluginInfo {
    std::string slug;    ///< lower-case letters, digits and hyphens
    std::string name;    ///< shown in the catalogue
    std::string product; ///< names the installed bundle folder, so it must be a valid folder name
    bool is_free = false;
};

/// How adding a build treats the plug-in's free/paid flag.
enum class Pricing { Keep, Free, Paid };

struct BuildInfo {
    std::string platform{default_platform};
    std::string channel{default_channel};
    std::string version;
    std::string archive; ///< file name in the archive storage
    std::uint64_t size = 0;
    std::string sha256;
    std::string release_notes;
    std::string min_os;
};

/// A plug-in with its newest build for one platform and channel, if any.
struct CatalogEntry {
    PluginInfo plugin;
    std::optional<BuildInfo> latest;
};

struct ReleaseInfo {
    std::string platform{default_platform};
    std::string version;
    std::string notes;
    std::string download_url;
    std::string sha256;
    std::string published_at;
};

/// Plug-ins, their builds and the hub's own releases. The newest build of a plug-in, and the
/// newest release, is the one added last.
class CatalogStore {
  public:
    explicit CatalogStore(Database& database) : m_database(&database) {}

    /// Checks the names and that the version is new for the plug-in, platform and channel, so that
    /// a build can be refused before its archive is copied.
    [[nodiscard]] std::expected<void, std::string> check_new_build(const PluginInfo& plugin,
                                                                   const BuildInfo& build);
    /// Adds the plug-in when it is new (a new plug-in is paid unless `pricing` says free) or
    /// updates its name and product, then adds the build.
    [[nodiscard]] std::expected<void, std::string> add_build(const PluginInfo& plugin, Pricing pricing,
                                                             const BuildInfo& build);

    /// Every plug-in in name order, each with its newest build for the platform and channel.
    [[nodiscard]] std::expected<std::vector<CatalogEntry>, std::string> catalogue(std::string_view platform,
                                                                                  std::string_view channel);
    /// One plug-in with its newest build, or nothing for an unknown slug.
    [[nodiscard]] std::expected<std::optional<CatalogEntry>, std::string>
    entry(std::string_view slug, std::string_view platform, std::string_view channel);

    /// Publishes a release; `published_at` is set to now when empty.
    [[nodiscard]] std::expected<ReleaseInfo, std::string> publish_release(ReleaseInfo release);
    [[nodiscard]] std::expected<std::optional<ReleaseInfo>, std::string>
    latest_release(std::string_view platform);

  private:
    [[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> plugin_id(std::string_view slug);
    Database* m_database;
};

/// Name rules, each giving the error text for a value that breaks it.
[[nodiscard]] std::expected<void, std::string> check_slug(std::string_view slug);
[[nodiscard]] std::expected<void, std::string> check_product(std::string_view product);
[[nodiscard]] std::expected<void, std::string> check_version(std::string_view version);
[[nodiscard]] std::expected<void, std::string> check_tag(std::string_view what, std::string_view tag);

} // namespace varn::server
