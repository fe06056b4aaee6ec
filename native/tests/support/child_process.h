#pragma once

#include <string>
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

} // namespace varn::test
