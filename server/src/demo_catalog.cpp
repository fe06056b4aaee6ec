/*
 * Seeds a database with a fixed demonstration set: one account, a table of plug-ins with their
 * builds, and one hub release. For each build in the table an archive is generated and written to
 * the storage, and the catalogue entry is then filled from what the storage returned. The work
 * runs inside one database transaction, and the first error from a helper ends it and becomes the
 * result. The account comes first, so a database that already holds it is refused before any
 * archive is made.
 */
#include "demo_catalog.h"

#include "account_store.h"
#include "catalog_store.h"
#include "demo_bundle.h"
#include "demo_settings.h"
#include "password_hash.h"

#include <vector>

namespace varn::server {

namespace {

struct DemoBuild {
    const char* platform;
    const char* version;
    const char* min_os;
    const char* notes;
};

struct DemoPlugin {
    const char* slug;
    const char* name;
    const char* product;
    Pricing pricing;
    std::vector<DemoBuild> builds; ///< oldest first: the last one is what the catalogue offers
};

// The table is built on the first call and lives until the program ends, so callers may keep
// references into it.
const std::vector<DemoPlugin>& demo_plugins() {
    static const std::vector<DemoPlugin> plugins = {
        {"lumen-delay",
         "Lumen Delay",
         "VARN Lumen",
         Pricing::Paid,
         {{"win", "1.3.0", "Windows 10 (64-bit)",
           "Tape and digital delay lines.\nTempo sync for every line."},
          {"win", "1.4.0", "Windows 10 (64-bit)",
           "New ping-pong mode.\nLower CPU use at 96 kHz.\nFixes a click when the plug-in is bypassed."}}},
        {"drift-chorus",
         "Drift Chorus",
         "VARN Drift",
         Pricing::Free,
         {{"win", "2.0.1", "Windows 10 (64-bit)", "Fixes the stereo width control.\nPresets load faster."}}},
        {"ember-saturator",
         "Ember Saturator",
         "VARN Ember",
         Pricing::Paid,
         {{"win", "1.1.0", "Windows 10 (64-bit)", "Adds the Tube B model.\nOversampling up to 8x."}}},
        {"halo-reverb",
         "Halo Reverb",
         "VARN Halo",
         Pricing::Paid,
         {{"win", "3.2.0", "Windows 10 (64-bit)",
           "Shimmer mode is back.\nA freeze button for endless tails.\nResizable window."}}},
        {"grain-texture",
         "Grain Texture",
         "VARN Grain",
         Pricing::Free,
         {{"win", "0.9.4", "Windows 10 (64-bit)", "Early access.\nGrain size now goes down to 5 ms."}}},
        {"tide-compressor",
         "Tide Compressor",
         "VARN Tide",
         Pricing::Paid,
         {{"win", "1.0.2", "Windows 11", "Sidechain filter.\nFixes the gain meter at high ratios."}}},
        {"prism-eq",
         "Prism EQ",
         "VARN Prism",
         Pricing::Free,
         {{"win", "2.4.0", "Windows 10 (64-bit)",
           "Dynamic bands.\nMid/side per band.\nA new spectrum view."}}},
        {"atlas-tuner",
         "Atlas Tuner",
         "VARN Atlas",
         Pricing::Free,
         {{"mac", "1.0.0", "macOS 12", "First release for macOS.\nThe Windows build follows later."}}},
    };
    return plugins;
}

// The archive has to be stored before the catalogue row is written, because the row needs its file
// name, size and digest.
std::expected<void, std::string> add_demo_build(CatalogStore& catalog, const ArchiveStorage& storage,
                                                const DemoPlugin& plugin, const DemoBuild& build) {
    auto archive = make_demo_bundle_zip(plugin.product, build.version, build.platform);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    auto stored = storage.store_bytes(*archive);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    BuildInfo info;
    info.platform = build.platform;
    info.version = build.version;
    // These three values come from the storage, not from the table. The download route later
    // compares the recorded size with the file on disk and sends the digest as the ETag.
    info.archive = stored->file_name;
    info.size = stored->size;
    info.sha256 = stored->sha256;
    info.release_notes = build.notes;
    info.min_os = build.min_os;
    return catalog.add_build(PluginInfo{plugin.slug, plugin.name, plugin.product}, plugin.pricing, info);
}

std::expected<void, std::string> add_demo_account(AccountStore& accounts) {
    // The result has two layers: the outer one reports a failed lookup, the inner one is empty
    // when no account uses this address.
    auto existing = accounts.find_login(demo_email);
    if (!existing) {
        return std::unexpected(existing.error());
    }
    if (existing->has_value()) {
        return std::unexpected("The database already holds the demo account " + std::string(demo_email) +
                               ".");
    }
    // Hashing is slow on purpose, so it is done only once the address is known to be free.
    auto hash = hash_password(demo_password);
    if (!hash) {
        return std::unexpected(hash.error());
    }
    auto added = accounts.add_account(demo_email, demo_display_name, *hash);
    if (!added) {
        return std::unexpected(added.error());
    }
    return {};
}

/// Remembers the plug-ins that show the "update" and "unavailable" states, for the report.
void note_plugin(DemoSummary& summary, const char* slug, const std::vector<std::string>& windows_versions) {
    // Versions arrive oldest first. For "lumen-delay" the list is 1.3.0, 1.4.0, so front is the
    // old version and back the new one. A single version changes nothing, and a later plug-in that
    // fits the same case would overwrite the slug noted before.
    if (windows_versions.empty()) {
        summary.unavailable_slug = slug;
    } else if (windows_versions.size() > 1) {
        summary.update_slug = slug;
        summary.update_old_version = windows_versions.front();
        summary.update_new_version = windows_versions.back();
    }
}

} // namespace

std::expected<DemoSummary, std::string> seed_demo(Database& database, const ArchiveStorage& storage) {
    AccountStore accounts(database);
    CatalogStore catalog(database);
    DemoSummary summary;
    // The lambda fills `summary` by reference while the transaction runs. The summary is returned
    // only after success, so the counts of a failed attempt never reach the caller.
    auto seeded = database.transaction([&]() -> std::expected<void, std::string> {
        if (auto account = add_demo_account(accounts); !account) {
            return account;
        }
        for (const DemoPlugin& plugin : demo_plugins()) {
            std::vector<std::string> windows_versions;
            for (const DemoBuild& build : plugin.builds) {
                if (auto added = add_demo_build(catalog, storage, plugin, build); !added) {
                    return added;
                }
                ++summary.builds;
                // Builds for other platforms count in the total but stay out of this list.
                // "atlas-tuner" has only a "mac" build, so its list stays empty. The whole table
                // gives 8 plug-ins and 9 builds.
                if (build.platform == default_platform) {
                    windows_versions.emplace_back(build.version);
                }
            }
            ++summary.plugins;
            note_plugin(summary, plugin.slug, windows_versions);
        }
        ReleaseInfo release;
        release.version = demo_release_version;
        release.notes = "Faster catalogue loading.\nA filter for free plug-ins.";
        release.download_url = demo_release_url;
        auto published = catalog.publish_release(release);
        // Only success or the error text is passed on, in the type that the transaction expects.
        return published ? std::expected<void, std::string>() : std::unexpected(published.error());
    });
    if (!seeded) {
        return std::unexpected(seeded.error());
    }
    return summary;
}

} // namespace varn::server
