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

/// The published hub release when it is newer than this hub, written as UpdateInfo; else null.
[[nodiscard]] std::expected<Json, std::string> check_for_update(const CommandContext& context);

} // namespace varn
