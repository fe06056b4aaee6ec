#pragma once

#include <string_view>

namespace varn {

/// The registered reason phrase of an HTTP status code, with the older wordings of 413, 418 and
/// 422; "<unknown status code>" for a code without one.
std::string_view reason_phrase(long status);

} // namespace varn
