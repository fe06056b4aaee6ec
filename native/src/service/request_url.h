#pragma once

#include "service/hub_client.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

// The URLs of one request: building the endpoint URL with its query, and following a redirect.

/// `pairs` as an application/x-www-form-urlencoded query: names and values with a space as "+"
/// and every byte but ASCII letters, digits and "*-._" percent-encoded, joined by "&".
std::string form_encode(const QueryPairs& pairs);

/// The URL to request: `url` with the query appended, written out as the client sends it. Fails
/// with "builder error" when `url` is not an absolute http or https URL with a host, followed by
/// " for url (URL)" when it parses as a URL of another kind.
[[nodiscard]] std::expected<std::string, std::string> request_url(std::string_view url,
                                                                  const QueryPairs& query);

/// The target of a redirect: `location` resolved against `base`, or nothing when it does not
/// resolve to a URL (the redirect is then not followed).
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

/// The URL's scheme in lower case ("http", "https", ...), or empty when it has none.
std::string url_scheme(std::string_view url);

/// Whether both URLs have the same scheme, host and port (default ports made explicit).
bool same_origin(std::string_view a, std::string_view b);

} // namespace varn
