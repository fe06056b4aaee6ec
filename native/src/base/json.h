#pragma once

#include <nlohmann/json.hpp>

namespace varn {

/// JSON value that keeps object members in insertion order, so records are written with their
/// members in declaration order.
using Json = nlohmann::ordered_json;

/// Writes a value as compact JSON for a peer that must receive every string intact: non-ASCII is
/// escaped and invalid UTF-8 is replaced by U+FFFD instead of throwing.
std::string dump_ascii(const Json& value);

/// Writes a value as compact JSON with UTF-8 kept as it is (request bodies); invalid UTF-8 is
/// replaced by U+FFFD.
std::string dump_compact(const Json& value);

} // namespace varn
