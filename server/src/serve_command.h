#pragma once

#include "hub_server.h"

#include <filesystem>
#include <iosfwd>

namespace varn::server {

/// Serves the database until SIGINT or SIGTERM. Prints "Listening on URL" to `out` once the
/// socket is bound, so that scripts can read the chosen port; logs requests to `log`.
/// Returns the exit status.
int serve_database(const std::filesystem::path& database_path, ServeOptions options, std::ostream& out,
                   std::ostream& err);

} // namespace varn::server
