#pragma once

#include "account_store.h"
#include "archive_sender.h"
#include "archive_storage.h"
#include "catalog_store.h"
#include "database.h"
#include "download_switches.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

namespace varn::server {

/// Largest request body accepted; a login body is far smaller.
inline constexpr std::size_t max_request_body_bytes = 16 * 1024;

/// The hub API under /api/hub/: login, logout, catalog, download and update. Every failure is
/// answered with a JSON body {"error": "..."}; tokens and passwords never reach a log or an answer
/// other than the login answer that issues the token.
class HubApi {
  public:
    /// `scheme` ("http" or "https") is used for the download addresses in the catalogue.
    HubApi(Database& database, ArchiveStorage storage, std::string scheme, DownloadSwitches switches = {});

    /// Registers the endpoints, the JSON error answers and the body size limit on `server`,
    /// which must not outlive this object.
    void install(httplib::Server& server);

  private:
    void login(const httplib::Request& request, httplib::Response& response);
    void logout(const httplib::Request& request, httplib::Response& response);
    void catalog(const httplib::Request& request, httplib::Response& response);
    void download(const httplib::Request& request, httplib::Response& response);
    void update(const httplib::Request& request, httplib::Response& response);

    /// The account of the request's bearer token; answers 401 (or 500) and gives nothing otherwise.
    std::optional<AccountRecord> authorise(const httplib::Request& request, httplib::Response& response);
    std::string download_base(const httplib::Request& request) const;
    /// Answers with the entry's newest archive from the storage, whole or the part that the
    /// request's Range asks for, or 500 when it is gone.
    void send_archive(const CatalogEntry& entry, const httplib::Request& request,
                      httplib::Response& response) const;

    AccountStore m_accounts;
    CatalogStore m_catalog;
    ArchiveStorage m_storage;
    std::string m_scheme;
    DownloadSwitches m_switches;
    std::shared_ptr<DropBudget> m_drops;
    /// Checked against when an e-mail address is unknown, so that the answer takes as long as for a
    /// wrong password and does not tell which addresses have accounts.
    std::string m_decoy_hash;
};

} // namespace varn::server
