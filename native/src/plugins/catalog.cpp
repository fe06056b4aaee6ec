// fetch_catalog: the signed-in user's catalogue merged with the registry of installed plug-ins,
// and the catalogue kept for when the service cannot be reached.

#include "plugins/catalog.h"

#include "base/strict_json.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"
#include "plugins/catalog_view.h"
#include "plugins/pins.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"
#include "service/hub_api.h"
#include "service/session_commands.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace fs = std::filesystem;

namespace varn {

namespace {

fs::path cache_path(const Locations& locations) {
    return locations.local_data_dir / "Catalogue.json";
}

// Now in UTC, as "2026-12-17T14:02:05Z".
std::string utc_now_text() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Keeps the service's answer, as the records read it, for when the service cannot be reached.
void keep_for_offline(const Locations& locations, const CatalogResp& catalog) {
    Json plugins = Json::array();
    for (const Plugin& plugin : catalog.plugins)
        plugins.push_back(to_json(plugin));
    const Json kept{
        {"fetched_at", utc_now_text()}, {"account", to_json(catalog.account)}, {"plugins", plugins}};
    std::error_code error;
    fs::create_directories(locations.local_data_dir, error);
    auto saved = error ? std::expected<void, std::string>(std::unexpected(io_error_text(error)))
                       : replace_file(cache_path(locations), dump_compact(kept));
    if (!saved)
        std::fprintf(stderr, "The catalogue could not be kept for offline use: %s\n", saved.error().c_str());
}

// "HH:MM" in local time of a UTC time written as "2026-12-17T14:02:05Z"; the text as it is when it
// reads otherwise.
std::string local_clock_text(const std::string& utc) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(utc.c_str(), "%4d-%2u-%2uT%2u:%2u:%2uZ", &year, &month, &day, &hour, &minute, &second) !=
        6)
        return utc;
    using namespace std::chrono;
    const sys_seconds when =
        sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} + hours{hour} +
        minutes{minute} + seconds{second};
    const std::time_t stamp = system_clock::to_time_t(when);
    // std::localtime is the one portable way to the local time that GCC 12's library offers; only
    // the command line asks for this line, on its one thread.
    const std::tm* local = std::localtime(&stamp);
    if (local == nullptr)
        return utc;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local->tm_hour, local->tm_min);
    return text;
}

} // namespace

std::expected<Json, std::string> cached_catalog(const CommandContext& context) {
    const std::optional<std::string> bytes = read_shared_file(cache_path(context.locations));
    if (!bytes)
        return Json(nullptr);
    const auto kept = parse_strict_json(*bytes);
    if (!kept || !kept->is_object() || !kept->contains("fetched_at") || !(*kept)["fetched_at"].is_string())
        return Json(nullptr);
    auto catalog = decode_catalog_resp(
        Json{{"account", kept->value("account", Json())}, {"plugins", kept->value("plugins", Json())}});
    if (!catalog)
        return Json(nullptr);
    auto registry = read_registry(context.locations.installed_path());
    if (!registry)
        return std::unexpected(std::move(registry.error()));
    return Json{{"fetched_at", (*kept)["fetched_at"]},
                {"catalog", to_json(make_catalog_view(std::move(*catalog), *registry,
                                                      pinned_slugs(context.locations, *registry),
                                                      path_to_text(context.locations.vst3_dir)))}};
}

std::expected<CatalogView, CatalogFailure> load_catalog(const CommandContext& context) {
    const auto token = require_session_token(context);
    if (!token)
        return std::unexpected(CatalogFailure{token.error()});
    // No status has a meaning of its own here; a 401 leaves the stored token alone.
    auto catalog = HubApi(context).catalog(*token);
    if (!catalog) {
        const bool unreachable = catalog.error().kind == HubFailureKind::Unreachable;
        return std::unexpected(CatalogFailure{std::move(catalog.error().text), unreachable});
    }
    keep_for_offline(context.locations, *catalog);

    // Read only after the answer arrived, so the states are as fresh as they can be, and after
    // changes that a crash cut short were finished, so they are the states on disk.
    recover_cut_short_changes(context.disk, context.locations);
    auto registry = read_registry(context.locations.installed_path());
    if (!registry)
        return std::unexpected(CatalogFailure{std::move(registry.error())});
    return make_catalog_view(std::move(*catalog), *registry, pinned_slugs(context.locations, *registry),
                             path_to_text(context.locations.vst3_dir));
}

std::expected<Json, std::string> fetch_catalog(const CommandContext& context) {
    auto view = load_catalog(context);
    if (!view)
        return std::unexpected(std::move(view.error().text));
    return to_json(*view);
}

std::expected<Json, std::string> catalog_or_kept(const CommandContext& context) {
    auto view = load_catalog(context);
    if (view)
        return Json{{"catalog", to_json(*view)}, {"offline", false}};
    if (!view.error().unreachable)
        return std::unexpected(std::move(view.error().text));
    const auto kept = cached_catalog(context);
    if (!kept || !kept->is_object())
        return std::unexpected(std::move(view.error().text));
    return Json{{"catalog", kept->at("catalog")}, {"offline", true}, {"fetched_at", kept->at("fetched_at")}};
}

std::string offline_notice(OfflineUse use, const std::string& fetched_at) {
    return std::string("Offline \u2014 ") + (use == OfflineUse::Showing ? "showing" : "using") +
           " the catalogue from " + local_clock_text(fetched_at) + ".";
}

} // namespace varn
