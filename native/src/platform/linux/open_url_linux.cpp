#include "platform/open_url.h"

#include "base/system_text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace varn {

namespace {

// xdg-open usually hands over to the desktop and exits at once, but with some browsers it stays
// until the browser closes. Wait briefly for a verdict, then leave the rest to a reaper thread.
constexpr auto verdict_wait = std::chrono::seconds(2);

} // namespace

std::expected<void, std::string> system_open_url(const std::string& url) {
    // An argument vector, never a shell: the URL reaches xdg-open as exactly one argument.
    char program[] = "xdg-open";
    std::string url_arg = url;
    char* argv[] = {program, url_arg.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        return std::unexpected(io_error_text(std::error_code(spawned, std::system_category())));
    }
    const auto deadline = std::chrono::steady_clock::now() + verdict_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return {};
            }
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return std::unexpected("xdg-open could not open the URL (exit status " + std::to_string(code) +
                                   ")");
        }
        if (done < 0 && errno != EINTR) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

} // namespace varn
