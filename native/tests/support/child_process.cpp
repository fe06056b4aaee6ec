#include "support/child_process.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace varn::test {

ProcessResult run_process(const std::vector<std::string>& argv) {
    RunningProcess process(argv);
    return process.finish();
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0)
        return;
    if (::pipe(err_pipe) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return;
    }
    m_pid = pid;
    m_out = out_pipe[0];
    m_err = err_pipe[0];
}

RunningProcess::~RunningProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        (void)finish();
    }
}

// Reads both pipes without letting either fill up.
bool RunningProcess::read_some(int timeout_ms) {
    std::array<pollfd, 2> fds{{{m_out, POLLIN, 0}, {m_err, POLLIN, 0}}};
    if (m_out < 0 && m_err < 0)
        return false;
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0)
        return false;
    int* owned[] = {&m_out, &m_err};
    std::string* sinks[] = {&m_result.out, &m_result.err};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else {
            ::close(fds[i].fd);
            *owned[i] = -1;
        }
    }
    return m_out >= 0 || m_err >= 0;
}

bool RunningProcess::wait_for_output(const std::string& marker, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_result.out.find(marker) == std::string::npos && m_out >= 0 &&
           std::chrono::steady_clock::now() < until) {
        if (!read_some(100))
            break;
    }
    return m_result.out.find(marker) != std::string::npos;
}

void RunningProcess::signal(int signal_number) {
    if (m_pid > 0)
        ::kill(m_pid, signal_number);
}

ProcessResult RunningProcess::finish() {
    while (read_some(-1)) {
    }
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    return m_result;
}

} // namespace varn::test
