#pragma once

#include "archive_storage.h"
#include "database.h"

#include <expected>
#include <string>

namespace varn::server {

/// What `seed_demo` put into the database, for the command's report.
struct DemoSummary {
    std::size_t plugins = 0;
    std::size_t builds = 0;
    std::string update_slug; ///< the plug-in with an older and a newer build
    std::string update_old_version;
    std::string update_new_version;
    std::string unavailable_slug; ///< the plug-in without a Windows build
};

/// Fills a database with the demo: the demo account (demo_settings.h), eight plug-ins with
/// generated bundle archives (free and paid, one with a macOS build only, one with two Windows
/// builds, release notes over several lines) and a hub release newer than the hub's own version. All or
/// nothing; refuses a database that already holds the demo account.
[[nodiscard]] std::expected<DemoSummary, std::string> seed_demo(Database& database,
                                                                const ArchiveStorage& storage);

} // namespace varn::server
