/*
 * Runs the hub service inside the test process and gives the tests what they need around it:
 * clients, sign-in, repeatable bytes, files and shell commands. RunningService::start opens the
 * database, starts the server on it and lets a thread run that server, after which client()
 * connects to the address the server reports. The thread works on objects owned by the
 * RunningService, so stop() has to end and join it before they are destroyed; the destructor sees
 * to that.
 */
#include "service_fixture.h"

#include "archive_storage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace varn::server::testing {

std::unique_ptr<RunningService> RunningService::start(const std::filesystem::path& database_path,
                                                      ServeOptions options) {
    auto database = Database::open(database_path, OpenMode::CreateIfMissing);
    if (!database) {
        ADD_FAILURE() << database.error();
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<RunningService> service(new RunningService());
    // Moved into the member first, so that the server is given the database that lives as long as
    // the service and not the local one.
    service->m_database.emplace(std::move(*database));
    // Port 0 lets the system pick a free port, so services running side by side do not collide.
    // This and the log replace whatever the caller set.
    options.port = 0;
    options.log = &service->m_log;
    auto server = HubServer::start(*service->m_database, ArchiveStorage::beside(database_path), options);
    if (!server) {
        ADD_FAILURE() << server.error();
        return nullptr;
    }
    service->m_server = std::move(*server);
    HubServer* hub = service->m_server.get();
    service->m_thread = std::thread([hub] { hub->run(); });
    // stop() only works once the server is listening, so wait for that (bounded, not asserted).
    for (int attempt = 0; attempt < 1000 && !hub->is_running(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return service;
}

RunningService::~RunningService() {
    stop();
}

// The server is told to stop before the join, which would otherwise wait for run() without end. A
// test may call this early and the destructor calls it again: after the join the thread is no
// longer joinable. The checks also cover a service whose start failed before it had a server or
// thread.
void RunningService::stop() {
    if (m_server) {
        m_server->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

httplib::Client RunningService::client() const {
    httplib::Client client(m_server->base_url());
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
}

std::string demo_token(httplib::Client& client) {
    auto result = client.Post("/api/hub/login",
                              R"json({"email":"demo@ombrel.example","label":"Ombrel Hub (win)",)json"
                              R"json("password":"varn-demo-2026","platform":"win"})json",
                              "application/json");
    if (!result || result->status != 200) {
        return {};
    }
    return nlohmann::json::parse(result->body, nullptr, false).value("token", "");
}

httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

// A xorshift generator with a fixed start value, of which each step gives its low 8 bits. The
// start value must not be zero, because shifts and XOR would then yield zero for ever.
std::string noise(std::size_t count) {
    std::string bytes;
    std::uint32_t state = 2463534242u;
    while (bytes.size() < count) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.push_back(static_cast<char>(state));
    }
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only standard output is captured, so callers that want error messages add 2>&1 to the command.
// The status stays -1 when the shell cannot be started, and is also -1 when it ends by a signal.
CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        // Appended with its length because the output may be binary, such as an unpacked file with
        // zero bytes in it.
        result.output.append(buffer.data(), got);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace varn::server::testing
