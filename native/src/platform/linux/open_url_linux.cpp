#include "platform/open_url.h"

#include "platform/system_text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <thread>

extern char** environ;

namespace varn {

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
    // Once xdg-open runs, the system has the URL. It may take a while to hand it over (with some
    // browsers it stays until the browser closes), and the caller runs on the UI thread, so its
    // verdict is awaited on a thread of its own and a failure reported where a developer looks.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::fprintf(stderr, "xdg-open could not open the URL (exit status %d)\n", code);
        }
    }).detach();
    return {};
}

} // namespace varn
