#pragma once

#include "base/json.h"
#include "plugins/registry.h"
#include "service/records.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

/// One catalogue row for the page: the service's entry with the registry's version and the
/// install state.
struct PluginView {
    Plugin plugin;                        ///< the service's entry, as it came
    std::optional<std::string> installed; ///< the registry's version; none when not recorded
    std::string state;                    ///< "unavailable", "install", "current" or "update"
    bool pinned = false;                  ///< kept at its version: Update all passes it by
};

/// The answer of `fetch_catalog`.
struct CatalogView {
    Account account;
    std::vector<PluginView> plugins; ///< in the service's order, duplicates kept
    std::string vst3_dir;
};

/// The install state, first match wins: no build is "unavailable", no registry entry "install",
/// a recorded version equal byte for byte to the latest one "current", anything else "update".
/// Versions are not ordered: a recorded version newer than the latest one is also "update".
std::string_view plugin_state(const std::optional<Latest>& latest, const std::string* installed);

/// The rows for every entry of `catalog`, merged with `registry`; the rows of `pinned` slugs that
/// the registry names are pinned.
CatalogView make_catalog_view(CatalogResp catalog, const InstalledRegistry& registry,
                              const std::set<std::string>& pinned, std::string vst3_dir);

/// The entry's members with `installed` and `state` before `is_free`, and `pinned` last; missing
/// values are null.
Json to_json(const PluginView& view);
Json to_json(const CatalogView& view);

} // namespace varn
