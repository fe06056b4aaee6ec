#pragma once

#include <string>
#include <string_view>

namespace varn {

/// `text` made safe to print where a terminal reads it: every control character but the line
/// break (C0, DEL and C1, which a terminal could take as the start of an escape sequence) and
/// every byte that is not UTF-8 becomes U+FFFD. Names, versions, notes and error texts that came
/// from the service or a kept file pass through here before the command line prints them.
std::string terminal_text(std::string_view text);

} // namespace varn
