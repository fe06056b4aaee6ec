/*
 * Serves the hub's HTTP endpoints on top of the account store, the catalogue store and the archive
 * storage. `install` connects the routes to the handlers. Logout, catalogue and download first
 * turn the bearer token into an account and stop if that fails, while login issues the token and
 * update needs none. A download looks up the newest build, settles status and range, and then
 * hands the open file to a sender that streams it after the handler has returned. Errors from
 * handlers, from the library and from exceptions all end up in the same JSON form.
 */
#include "hub_api.h"

#include "api_records.h"
#include "byte_range.h"
#include "password_hash.h"
#include "session_token.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <utility>

namespace varn::server {

namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* json_type = "application/json";
constexpr std::size_t max_token_bytes = 512;
constexpr const char* bad_login_text = "Invalid e-mail or password.";
constexpr const char* missing_token_text = "Sign in to continue.";
constexpr const char* unknown_token_text = "Your session has ended. Please sign in again.";
constexpr const char* internal_text = "The hub service could not answer the request.";

void answer(Response& response, int status, const std::string& json) {
    response.status = status;
    // Answers may carry a token or account data: never keep them in a cache.
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, json_type);
}

void answer_error(Response& response, int status, std::string_view message) {
    answer(response, status, error_json(message));
}

// Used where an error answer has no text of its own. A status that is not listed still gets a
// readable text, for example 405 gives "The request failed (status 405)."
std::string default_error_text(int status) {
    switch (status) {
    case 400:
        return "The request is malformed.";
    case 404:
        return "Not found.";
    case 413:
        return "The request body is too large.";
    case 414:
        return "The request address is too long.";
    case 500:
        return internal_text;
    default:
        return "The request failed (status " + std::to_string(status) + ").";
    }
}

/// The token of an "Authorization: Bearer ..." header, or nothing when there is none.
std::optional<std::string> bearer_token(const Request& request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer";
    // The size is tested first so that index 6, the place of the space, exists. "Bearer" alone and
    // "Bearerabc" both end here.
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ') {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < scheme.size(); ++index) {
        // Scheme names ignore case in HTTP, so "BEARER" is accepted too. The cast is needed
        // because `std::tolower` is undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(header[index])) != scheme[index]) {
            return std::nullopt;
        }
    }
    // Spaces around the token are dropped. In "Bearer  abc " the token begins at 8 and its last
    // character is at 10, so 10 - 8 + 1 = 3 characters are taken. A header with nothing but spaces
    // after the scheme counts as having no token.
    const auto begin = header.find_first_not_of(' ', scheme.size());
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    return header.substr(begin, header.find_last_not_of(' ') - begin + 1);
}

/// A required query parameter; answers 400 and gives nothing when it is missing or empty.
std::optional<std::string> required_param(const Request& request, Response& response, const char* name) {
    std::string value = request.has_param(name) ? request.get_param_value(name) : std::string();
    if (value.empty()) {
        answer_error(response, 400, std::string("The query parameter \"") + name + "\" is missing.");
        return std::nullopt;
    }
    return value;
}

} // namespace

// The drop budget is created once and shared with the sender of each download, so `drop_count`
// limits the cuts over the life of this object and not per request.
HubApi::HubApi(Database& database, ArchiveStorage storage, std::string scheme, DownloadSwitches switches)
    : m_accounts(database), m_catalog(database), m_storage(std::move(storage)), m_scheme(std::move(scheme)),
      m_switches(switches), m_drops(std::make_shared<DropBudget>(switches.drop_count)) {
    // Made once here, with the same hashing limits as real accounts, so that checking against it
    // costs the same work.
    auto decoy = hash_password("decoy password for unknown accounts");
    m_decoy_hash = decoy ? *decoy : std::string();
}

void HubApi::install(httplib::Server& server) {
    // The library itself answers larger bodies with 413. The error handler below then adds the
    // JSON text.
    server.set_payload_max_length(max_request_body_bytes);
    // The library would apply a Range header by itself to any answer, cutting error texts too and
    // ignoring If-Range. The download route weighs Range itself, so the library's parse of it is
    // dropped before any route runs (the request is the library's own, not a const object).
    server.set_pre_routing_handler([](const Request& request, Response&) {
        const_cast<Request&>(request).ranges.clear();
        // Unhandled lets routing go on; Handled would end the request here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post("/api/hub/login", [this](const Request& rq, Response& rs) { login(rq, rs); });
    // Logout has no body. Registered with a content reader so that a request without a
    // Content-Length header is answered at once instead of waiting for the connection to close.
    server.Post("/api/hub/logout",
                [this](const Request& rq, Response& rs, const httplib::ContentReader& read) {
                    // Only these headers announce a body. It is read and thrown away so that its
                    // bytes are not taken for the next request on a connection that is kept open.
                    if (rq.has_header("Content-Length") || rq.has_header("Transfer-Encoding")) {
                        read([](const char*, std::size_t) { return true; });
                    }
                    logout(rq, rs);
                });
    server.Get("/api/hub/catalog", [this](const Request& rq, Response& rs) { catalog(rq, rs); });
    server.Get("/api/hub/download", [this](const Request& rq, Response& rs) { download(rq, rs); });
    server.Get("/api/hub/update", [this](const Request& rq, Response& rs) { update(rq, rs); });
    // The returned handler keeps only the pointer, so `method` must be a string that outlives the
    // server, such as a literal. Without these routes a GET on login would be answered with 404,
    // as if the path did not exist.
    const auto wrong_method = [](const char* method) {
        return [method](const Request&, Response& response) {
            answer_error(response, 405, std::string("Use ") + method + " for this endpoint.");
            response.set_header("Allow", method);
        };
    };
    server.Get("/api/hub/(login|logout)", wrong_method("POST"));
    server.Post("/api/hub/(catalog|download|update)", wrong_method("GET"));
    // Fills in a JSON error body for the answers the library makes itself (unknown path,
    // oversized body); answers that already have a body are left alone.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& response) {
        if (!response.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        answer_error(response, response.status, default_error_text(response.status));
        return httplib::Server::HandlerResponse::Handled;
    }));
    // The exception is not looked at, and its details stay out of the answer; the client gets the
    // general text.
    server.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        answer_error(response, 500, internal_text);
    });
}

// When the result is empty the response is already complete, so a caller must return without
// writing to it again.
std::optional<AccountRecord> HubApi::authorise(const Request& request, Response& response) {
    const auto token = bearer_token(request);
    if (!token) {
        answer_error(response, 401, missing_token_text);
        response.set_header("WWW-Authenticate", "Bearer");
        return std::nullopt;
    }
    // A token over the limit is neither digested nor looked up. It becomes a successful lookup
    // that found nothing, and so gets the same 401 as an unknown token.
    auto account = token->size() <= max_token_bytes ? m_accounts.session_account(token_digest(*token))
                                                    : std::optional<AccountRecord>();
    // The outer layer means that the store failed, which says nothing about the token, so it must
    // be tested before the inner one and gives 500 and not 401.
    if (!account) {
        answer_error(response, 500, internal_text);
        return std::nullopt;
    }
    if (!account->has_value()) {
        answer_error(response, 401, unknown_token_text);
        // The error code marks a token that was sent but not accepted. The challenge for a request
        // without a token leaves it out.
        response.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        return std::nullopt;
    }
    return **account;
}

void HubApi::login(const Request& request, Response& response) {
    auto login = parse_login_request(request.body);
    if (!login) {
        answer_error(response, 400, login.error());
        return;
    }
    auto stored = m_accounts.find_login(login->email);
    if (!stored) {
        answer_error(response, 500, internal_text);
        return;
    }
    const bool known = stored->has_value();
    // The verification runs before `known` is tested, so known and unknown addresses both cost
    // one. `known` still has to be tested afterwards, because the decoy text sent as a password
    // would match the decoy hash.
    const bool matches = verify_password(known ? (*stored)->password_hash : m_decoy_hash, login->password);
    if (!known || !matches) {
        answer_error(response, 401, bad_login_text);
        return;
    }
    const AccountRecord& account = (*stored)->account;
    auto token = new_session_token();
    // The session is added only if a token was made, and the store receives its digest. The token
    // itself goes out in the answer below and cannot be read back from the session.
    if (!token || !m_accounts.add_session(account.id, token_digest(*token), login->label, login->platform)) {
        answer_error(response, 500, internal_text);
        return;
    }
    answer(response, 200, login_json(*token, account));
}

void HubApi::logout(const Request& request, Response& response) {
    if (!authorise(request, response)) {
        return;
    }
    // `authorise` has succeeded, so the header is known to hold a token and the result can be
    // dereferenced.
    if (!m_accounts.end_session(token_digest(*bearer_token(request)))) {
        answer_error(response, 500, internal_text);
        return;
    }
    // A 204 answer has no body, so the JSON helper is not used.
    response.status = 204;
}

void HubApi::catalog(const Request& request, Response& response) {
    const auto account = authorise(request, response);
    if (!account) {
        return;
    }
    const auto platform = required_param(request, response, "platform");
    if (!platform) {
        return;
    }
    auto entries = m_catalog.catalogue(*platform, default_channel);
    if (!entries) {
        answer_error(response, 500, internal_text);
        return;
    }
    answer(response, 200, catalog_json(*account, *entries, download_base(request)));
}

void HubApi::download(const Request& request, Response& response) {
    if (!authorise(request, response)) {
        return;
    }
    const auto slug = required_param(request, response, "slug");
    // Without a slug the platform is left empty and not asked for. That way only one 400 is
    // written, and the single check below covers both parameters.
    const auto platform = slug ? required_param(request, response, "platform") : std::nullopt;
    if (!platform) {
        return;
    }
    const std::string channel =
        request.has_param("channel") ? request.get_param_value("channel") : std::string(default_channel);
    auto entry = m_catalog.entry(*slug, *platform, channel);
    if (!entry) {
        answer_error(response, 500, internal_text);
        return;
    }
    if (!entry->has_value()) {
        answer_error(response, 404, "There is no plug-in \"" + *slug + "\".");
        return;
    }
    // The plug-in exists but has no build for this platform and channel. That is also a 404, with
    // a text that tells it apart from an unknown slug.
    if (!(*entry)->latest) {
        answer_error(response, 404,
                     "No build of " + (*entry)->plugin.name + " is available for this platform.");
        return;
    }
    send_archive(**entry, request, response);
}

void HubApi::send_archive(const CatalogEntry& entry, const Request& request, Response& response) const {
    const BuildInfo& build = *entry.latest;
    const std::string build_name = entry.plugin.name + " " + build.version;
    const auto path = m_storage.path_of(build.archive);
    // With the error code argument a missing file is reported through `error` and not by an
    // exception.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    // A file whose size differs from the recorded one is treated as missing, since the recorded
    // digest cannot describe it. This must be settled before streaming begins, because the status
    // can no longer change after that.
    if (error || size != build.size || !file) {
        answer_error(response, 500, "The archive of " + build_name + " is missing from the hub service.");
        return;
    }
    // Stored archives are named by their digest, so the digest tells apart the bytes of every build.
    const std::string etag = "\"" + build.sha256 + "\"";
    // With ranges switched off the request's headers are not read, and the default choice leads to
    // the whole archive with status 200.
    const RangeChoice choice = m_switches.ranges
                                   ? choose_range(request.get_header_value("Range"),
                                                  request.get_header_value("If-Range"), etag, size)
                                   : RangeChoice{};
    response.set_header("ETag", etag);
    response.set_header("Accept-Ranges", m_switches.ranges ? "bytes" : "none");
    const std::string total = std::to_string(size);
    if (choice.answer == RangeAnswer::Unsatisfiable) {
        answer_error(response, 416,
                     "The requested range starts past the end of the archive of " + build_name + ".");
        // The star form tells the client the full size, so that it can correct its offset.
        response.set_header("Content-Range", "bytes */" + total);
        return;
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + entry.plugin.slug + "-" + build.version + ".zip\"");
    const bool part = choice.answer == RangeAnswer::Partial;
    response.status = part ? 206 : 200;
    if (part) {
        // Both ends are inclusive. Bytes 200 to 499 of a 1000-byte archive give "bytes
        // 200-499/1000" and a body of 300 bytes.
        response.set_header("Content-Range", "bytes " + std::to_string(choice.range.first) + "-" +
                                                 std::to_string(choice.range.last) + "/" + total);
    }
    // The library calls the provider after this method has returned, so the lambda must keep the
    // sender alive. It is shared because the provider is stored as a `std::function`, which needs
    // copyable captures, and an open file stream cannot be copied. Offsets from the library count
    // from the start of the body, hence the sender is told which archive byte comes first.
    auto sender =
        std::make_shared<ArchiveSender>(std::move(file), part ? choice.range.first : 0, m_switches, m_drops);
    response.set_content_provider(part ? choice.range.length() : size, "application/zip",
                                  [sender](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return sender->send(offset, length, sink);
                                  });
}

// Needs no session, unlike the catalogue and the downloads.
void HubApi::update(const Request& request, Response& response) {
    const auto platform = required_param(request, response, "platform");
    if (!platform) {
        return;
    }
    auto release = m_catalog.latest_release(*platform);
    if (!release) {
        answer_error(response, 500, internal_text);
        return;
    }
    if (!release->has_value()) {
        answer_error(response, 404, "No hub release is published for this platform.");
        return;
    }
    answer(response, 200, update_json(**release));
}

// Uses the host name and port that the client itself used, so the addresses in the catalogue lead
// back the same way. Without a Host header the local address of the connection is taken, with
// brackets for IPv6: "::1" and 8787 give "[::1]:8787".
std::string HubApi::download_base(const Request& request) const {
    std::string host = request.get_header_value("Host");
    if (host.empty()) {
        const bool v6 = request.local_addr.find(':') != std::string::npos;
        host = (v6 ? "[" + request.local_addr + "]" : request.local_addr) + ":" +
               std::to_string(request.local_port);
    }
    return m_scheme + "://" + host + "/api/hub/download";
}

} // namespace varn::server
