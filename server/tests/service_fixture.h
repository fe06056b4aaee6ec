#pragma once

#include "database.h"
#include "hub_server.h"

#include "support/temp_folder.h"

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace varn::server::testing {

using varn::test::TempFolder;

/// The hub service on a free loopback port, answering from its own thread until destroyed.
/// Everything the service logs is kept in `log()`.
class RunningService {
  public:
    /// Opens (or creates) the database at `database_path` and starts serving it; nothing (and a
    /// test failure) when that fails.
    static std::unique_ptr<RunningService> start(const std::filesystem::path& database_path,
                                                 ServeOptions options = {});
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    /// Stops answering and waits for the server thread; `log()` is complete afterwards.
    void stop();

    httplib::Client client() const;
    const std::string& base_url() const { return m_server->base_url(); }
    Database& database() { return *m_database; }
    std::string log() const { return m_log.str(); }

  private:
    RunningService() = default;
    std::optional<Database> m_database;
    std::ostringstream m_log;
    std::unique_ptr<HubServer> m_server;
    std::thread m_thread;
};

/// Signs in with the demo account and returns the token (empty when sign-in failed).
std::string demo_token(httplib::Client& client);

/// httplib headers with "Authorization: Bearer <token>".
httplib::Headers bearer(const std::string& token);

/// Bytes that do not compress, the same on every call.
std::string noise(std::size_t count);

/// The whole content of a file, or empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Runs a shell command and returns its standard output and exit status.
struct CommandResult {
    std::string output;
    int status = -1;
};
CommandResult run_command(const std::string& command);

/// Quotes text for a POSIX shell.
std::string shell_quote(const std::string& text);

} // namespace varn::server::testing
