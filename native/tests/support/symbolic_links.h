#pragma once

namespace varn::test {

/// Why a test of symbolic links does not run: the system here cannot make them (Windows needs a
/// privilege or developer mode for them, and wine has no folder links at all).
inline constexpr const char* no_symbolic_links_reason =
    "symbolic links to folders cannot be made here, so a bundle can hold none";

/// Whether a link to a folder can be made here; tried once.
bool symbolic_links_can_be_made();

} // namespace varn::test
