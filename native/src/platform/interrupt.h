#pragma once

namespace varn {

/// Takes over Ctrl-C (SIGINT on Linux; the console's Ctrl-C and Ctrl-Break on Windows) for as long
/// as it lives: instead of ending the process, the first interrupt is only noted, for the owner to
/// see with `interrupted` and wind down in order; a second one ends the process at once with exit
/// status 130. When it ends, the handling it replaced is back. One may live at a time.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    /// Whether an interrupt came since the watch began.
    [[nodiscard]] bool interrupted() const;
};

/// The exit status of a process that an interrupt stopped, as shells report it (128 + SIGINT).
inline constexpr int interrupted_exit_status = 130;

} // namespace varn
