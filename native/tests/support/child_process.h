#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace varn::test {

/// What a finished program left behind.
struct ProcessResult {
    int exit_status = -1; ///< the exit code, or -1 when it did not exit normally
    std::string out;      ///< standard output
    std::string err;      ///< standard error
};

/// Runs `argv` (argv[0] a path; no shell involved) with the test process's environment and waits
/// for it to end.
ProcessResult run_process(const std::vector<std::string>& argv);

/// A program started like run_process's, for a test that watches its output and signals it while
/// it runs. One that is still running when this goes is killed.
class RunningProcess {
  public:
    explicit RunningProcess(const std::vector<std::string>& argv);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    /// Reads both pipes until standard output holds `marker`, the program closes it, or `timeout`
    /// passes; whether the marker came.
    bool wait_for_output(const std::string& marker, std::chrono::milliseconds timeout);
    /// Standard output so far.
    const std::string& out() const { return m_result.out; }
    /// Sends `signal_number` to the program.
    void signal(int signal_number);
    /// Reads both pipes to their end and waits for the program to end.
    ProcessResult finish();

  private:
    /// Reads what is there within `timeout`; false once both pipes are closed.
    bool read_some(int timeout_ms);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    ProcessResult m_result{};
};

} // namespace varn::test
