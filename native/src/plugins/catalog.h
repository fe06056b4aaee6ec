#pragma once

#include "base/json.h"
#include "plugins/catalog_view.h"
#include "service/command_context.h"

#include <expected>
#include <string>

namespace varn {

/// A catalogue that could not be loaded: the text the user sees, and whether the service gave no
/// answer at all (the one case in which the kept catalogue stands in).
struct CatalogFailure {
    std::string text;
    bool unreachable = false;
};

/// The signed-in user's catalogue merged with the registry, after changes that a crash cut short
/// have been finished; the service's answer is kept for offline use.
[[nodiscard]] std::expected<CatalogView, CatalogFailure> load_catalog(const CommandContext& context);

/// The catalogue to work with: `{catalog, offline: false}` with the service's, or, when the service
/// cannot be reached and one was kept, `{catalog, offline: true, fetched_at}` with the kept one
/// merged with the registry as it is now. Fails with the service's failure otherwise.
[[nodiscard]] std::expected<Json, std::string> catalog_or_kept(const CommandContext& context);

/// What the kept catalogue is for, in the line that says it is used.
enum class OfflineUse { Showing, Using };

/// "Offline — showing the catalogue from HH:MM." (or "using"), the time that of `fetched_at`
/// ("2026-12-17T14:02:05Z") in local time, or `fetched_at` as it is when it reads otherwise.
std::string offline_notice(OfflineUse use, const std::string& fetched_at);

} // namespace varn
