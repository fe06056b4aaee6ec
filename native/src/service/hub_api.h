#pragma once

#include "service/command_context.h"
#include "service/hub_client.h"
#include "service/hub_failure.h"
#include "service/records.h"

#include <expected>
#include <optional>
#include <string>

namespace varn {

/// The hub service's endpoints as typed calls: every request of the app goes through here, so
/// each endpoint's method, query and platform tag are written once. Each call opens its own
/// connection; the object holds no state beyond where the service is. Every failure carries its
/// kind beside the exact text that the user and scripts see.
class HubApi {
  public:
    explicit HubApi(HubEndpoint endpoint, HubClientLimits limits = {});
    /// The service of the command's context: its base URL, root set and proxies.
    explicit HubApi(const CommandContext& context);

    /// Logs in with the device's label and platform; answers the session token and account.
    [[nodiscard]] std::expected<LoginResp, HubFailure> login(const std::string& email,
                                                             const std::string& password) const;
    /// Tells the service that the session ends; the outcome is of no interest to anyone.
    void logout(const std::string& token) const;
    /// The signed-in user's catalogue for this platform.
    [[nodiscard]] std::expected<CatalogResp, HubFailure> catalog(const std::string& token) const;
    /// Fetches the archive of the plug-in's stable build for this platform. Unless the observer
    /// keeps it (`BodyKeeper::Observer`: it never waits in memory then, and the answer is empty),
    /// the answer holds it whole; `observer` sees its bytes as they arrive either way. With
    /// `range`, asks for the rest of an archive that arrived in part; the observer's head tells
    /// whether the rest (206) or the whole (200) came.
    [[nodiscard]] std::expected<ByteBuffer, HubFailure>
    download(const std::string& token, const std::string& slug, BodyObserver observer = {},
             std::optional<RangeRequest> range = std::nullopt) const;
    /// The hub's latest published release for this platform; nothing when none is (404).
    [[nodiscard]] std::expected<std::optional<UpdateInfo>, HubFailure> latest_release() const;

  private:
    HubClient m_client;
};

} // namespace varn
