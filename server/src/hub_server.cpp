/*
 * Builds the HTTP or HTTPS server, installs the API and the optional log on it, and binds it to
 * its address. Binding and listening are separate steps: `start` returns with the port taken and
 * the base address known, and `run` then blocks until `stop` is called.
 */
#include "hub_server.h"

#include <mutex>
#include <ostream>

namespace varn::server {

namespace {

std::expected<std::unique_ptr<httplib::Server>, std::string> make_server(const ServeOptions& options) {
    // Refuses one without the other, so the code after this may test `cert` alone.
    if (options.cert.has_value() != options.key.has_value()) {
        return std::unexpected("HTTPS needs both --cert and --key.");
    }
    if (!options.cert) {
        return std::make_unique<httplib::Server>();
    }
    auto server = std::make_unique<httplib::SSLServer>(options.cert->c_str(), options.key->c_str());
    if (!server->is_valid()) {
        return std::unexpected("Cannot load the certificate " + options.cert->string() + " with the key " +
                               options.key->string() + ".");
    }
    return server;
}

void attach_log(httplib::Server& server, std::ostream* log) {
    if (log == nullptr) {
        return;
    }
    // Requests are logged from several threads, and the lock keeps each line whole. It is shared
    // because the logger must be copyable and a mutex is not.
    auto lock = std::make_shared<std::mutex>();
    server.set_logger([log, lock](const httplib::Request& request, const httplib::Response& response) {
        std::lock_guard guard(*lock);
        *log << request.method << ' ' << request.path << ' ' << response.status << std::endl;
    });
}

} // namespace

std::expected<std::unique_ptr<HubServer>, std::string>
HubServer::start(Database& database, ArchiveStorage storage, const ServeOptions& options) {
    auto server = make_server(options);
    if (!server) {
        return std::unexpected(server.error());
    }
    const std::string scheme = options.cert ? "https" : "http";
    // The installed routes hold the address of this object. It lives on the heap, so moving the
    // pointer into the hub leaves that address valid.
    auto api = std::make_unique<HubApi>(database, std::move(storage), scheme, options.download);
    api->install(**server);
    attach_log(**server, options.log);

    std::unique_ptr<HubServer> hub(new HubServer(std::move(*server), std::move(api)));
    int port = -1;
    if (options.port == 0) {
        port = hub->m_server->bind_to_any_port(options.listen);
    } else if (hub->m_server->bind_to_port(options.listen, options.port)) {
        port = options.port;
    }
    // One check covers both ways of binding, since a failed bind leaves the port negative.
    if (port <= 0) {
        return std::unexpected("Cannot listen on " + options.listen + " port " +
                               std::to_string(options.port) + " (the address may be in use or not local).");
    }
    const bool v6 = options.listen.find(':') != std::string::npos;
    hub->m_base_url =
        scheme + "://" + (v6 ? "[" + options.listen + "]" : options.listen) + ":" + std::to_string(port);
    return hub;
}

bool HubServer::run() {
    return m_server->listen_after_bind();
}

void HubServer::stop() {
    m_server->stop();
}

bool HubServer::is_running() const {
    return m_server->is_running();
}

} // namespace varn::server
