#pragma once

#include "command_line.h"
#include "hub_server.h"

#include <expected>
#include <string>

namespace varn::server {

/// What `serve` accepts besides the database: the address, HTTPS files and the download switches.
const OptionSpec& serve_accepted_options();

/// The serve options of parsed arguments (the port, the address, HTTPS files and the download
/// switches); the error names the option that is wrong.
[[nodiscard]] std::expected<ServeOptions, std::string> serve_options_of(const ParsedArgs& args);

} // namespace varn::server
