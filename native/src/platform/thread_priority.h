#pragma once

namespace varn {

/// Lets the calling thread run only on a core that nothing else wants: work that merely gets
/// ahead (decoding a download while it arrives, say) then never slows what the user waits for.
/// Does nothing where the system cannot.
void run_this_thread_only_when_idle();

} // namespace varn
