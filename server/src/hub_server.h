#pragma once

#include "archive_storage.h"
#include "database.h"
#include "download_switches.h"
#include "hub_api.h"

#include <httplib.h>

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace varn::server {

struct ServeOptions {
    std::string listen = "127.0.0.1";
    int port = 8787; ///< 0 picks a free port
    /// Both given: HTTPS with this certificate chain and private key (PEM files).
    std::optional<std::filesystem::path> cert;
    std::optional<std::filesystem::path> key;
    /// One line per request (method, path, status), or none when null. Query strings, headers
    /// and bodies are never written, so no token or password can appear.
    std::ostream* log = nullptr;
    DownloadSwitches download;
};

/// The hub API bound to an address: plain HTTP, or HTTPS when given a certificate and key.
class HubServer {
  public:
    /// Binds the socket; fails when the address is taken or the certificate cannot be loaded.
    [[nodiscard]] static std::expected<std::unique_ptr<HubServer>, std::string>
    start(Database& database, ArchiveStorage storage, const ServeOptions& options);

    /// For example "http://127.0.0.1:8787".
    const std::string& base_url() const { return m_base_url; }

    /// Answers requests until `stop` is called (from any thread); false when listening failed.
    bool run();
    /// Ends `run`; has no effect before `run` has started listening (see `is_running`).
    void stop();
    bool is_running() const;

  private:
    HubServer(std::unique_ptr<httplib::Server> server, std::unique_ptr<HubApi> api)
        : m_server(std::move(server)), m_api(std::move(api)) {}

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<HubApi> m_api;
    std::string m_base_url;
};

} // namespace varn::server
