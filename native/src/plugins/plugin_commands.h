#pragma once

#include "base/json.h"
#include "plugins/install_progress.h"
#include "service/command_context.h"
#include "service/records.h"

#include <expected>
#include <optional>
#include <string>

namespace varn {

/// The catalogue merged with the registry, written as the page's CatalogView.
[[nodiscard]] std::expected<Json, std::string> fetch_catalog(const CommandContext& context);

/// Installs, updates or reinstalls `plugin`; answers the installed version. `control` sees every
/// step from the download on (at most about ten reports a second, "done" last) and may cancel
/// the install until its swap begins; it then fails with "Install cancelled." and changes nothing.
[[nodiscard]] std::expected<std::string, std::string>
install_plugin(const CommandContext& context, const Plugin& plugin, const InstallControl& control = {});

/// Removes the plug-in's bundle folder and its registry entry.
[[nodiscard]] std::expected<void, std::string> uninstall_plugin(const CommandContext& context,
                                                                const Plugin& plugin);

/// Puts the version that the last install of `plugin` replaced back in place, with the same safe
/// swap as an install; the version it replaces is kept in turn. Without one kept, puts back the
/// bundle of the product that an install kept because the hub had not installed it (the plug-in
/// then leaves the registry, and the slug whose install that bundle was comes back to it). Answers
/// the version now in place; none for a bundle that no install of the hub made.
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
rollback_plugin(const CommandContext& context, const Plugin& plugin);

/// Pins `slug` at the version in place (`pinned` true) or unpins it, in the record of its install; a
/// roll-back pins too, and any install unpins. Pinning a plug-in without a registry entry or an
/// install record fails with "NAME cannot be pinned: the hub did not install it.", NAME from the kept
/// catalogue (else the slug); unpinning one changes nothing.
[[nodiscard]] std::expected<void, std::string> pin_plugin(const CommandContext& context,
                                                          const std::string& slug, bool pinned);

/// "No previous version of PRODUCT is kept."
std::string no_previous_text(const std::string& product);

inline constexpr const char* link_bundle_verify_text =
    "the .vst3 bundle in the VST3 folder is a symbolic link, which is not verified";

/// The plug-in's bundle compared with the record of its install: `{status, changed, missing,
/// added}` (lists of paths below the bundle), `status` one of "ok", "modified", "missing" (no
/// bundle) and "unrecorded" (installed before records were kept).
[[nodiscard]] std::expected<Json, std::string> verify_plugin(const CommandContext& context,
                                                             const Plugin& plugin);

/// For each registry entry: `{slug, version, path, size_bytes, files, previous,
/// previous_size_bytes, previous_is_newer, kept_bundle}`, where `path` is the bundle folder (null
/// when the install left no record), `previous` the kept previous version or null,
/// `previous_size_bytes` what the kept version takes on disk (null when none is kept),
/// `previous_is_newer` whether the kept version is newer than the installed one, as `is_newer`
/// compares them, and `kept_bundle` where the bundle of the product that an install replaced
/// without the hub having installed it is kept (null when none is).
[[nodiscard]] std::expected<Json, std::string> installed_details(const CommandContext& context);

/// The catalogue that the last successful `fetch_catalog` got, merged with the registry as it is
/// now: `{fetched_at, catalog}` (`fetched_at` in UTC, as "2026-12-17T14:02:05Z"), or null when
/// none was kept.
[[nodiscard]] std::expected<Json, std::string> cached_catalog(const CommandContext& context);

/// The published hub release when it is newer than this hub, written as UpdateInfo; else null.
[[nodiscard]] std::expected<Json, std::string> check_for_update(const CommandContext& context);

} // namespace varn
