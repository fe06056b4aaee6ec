#pragma once

#include <string>

namespace varn::server {

/// The current time in UTC as ISO 8601 text with seconds, e.g. "2026-03-01T09:30:00Z".
std::string utc_timestamp_now();

} // namespace varn::server
