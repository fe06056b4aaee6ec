/*
 * Turns each hub operation into one request, sends it through the client held by the object, and
 * converts the answer into a typed record, raw bytes or a `HubFailure`. Transport failures from
 * `send` pass through unchanged, while a response that did arrive is judged by its status,
 * completeness and content. Calls share only the client, so the session token is not kept here:
 * `login` answers it and the caller hands it back to the calls that need it.
 */
#include "service/hub_api.h"

#include "base/identity.h"

namespace varn {

namespace {

const std::string platform(identity::platform_tag);

Json login_body(const std::string& email, const std::string& password) {
    Json body = Json::object();
    body["email"] = email;
    body["label"] = std::string(identity::message_name) + " (" + platform + ")";
    body["password"] = password;
    body["platform"] = platform;
    return body;
}

// Held as `std::function` objects because `decode_success` deduces its record type from that
// parameter; a bare function name would not match the template.
const std::function<std::expected<LoginResp, std::string>(const Json&)> login_decoder = decode_login_resp;
const std::function<std::expected<CatalogResp, std::string>(const Json&)> catalog_decoder =
    decode_catalog_resp;
const std::function<std::expected<UpdateInfo, std::string>(const Json&)> update_decoder = decode_update_info;

} // namespace

HubApi::HubApi(HubEndpoint endpoint, HubClientLimits limits) : m_client(std::move(endpoint), limits) {}

// Leaves the limits at their defaults: 30 seconds to connect, 120 seconds without a byte.
HubApi::HubApi(const CommandContext& context)
    : HubApi(HubEndpoint{context.locations.api_base, context.ca_roots_pem, context.proxies}) {}

std::expected<LoginResp, HubFailure> HubApi::login(const std::string& email,
                                                   const std::string& password) const {
    auto response = m_client.send({HttpMethod::Post, "login", {}, std::nullopt, login_body(email, password)});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return decode_success(*response, login_decoder);
}

// Still blocks until the exchange ends; the cast only discards a result marked `[[nodiscard]]`.
void HubApi::logout(const std::string& token) const {
    (void)m_client.send({HttpMethod::Post, "logout", {}, token, std::nullopt});
}

std::expected<CatalogResp, HubFailure> HubApi::catalog(const std::string& token) const {
    auto response =
        m_client.send({HttpMethod::Get, "catalog", {{"platform", platform}}, token, std::nullopt});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return decode_success(*response, catalog_decoder);
}

std::expected<ByteBuffer, HubFailure> HubApi::download(const std::string& token, const std::string& slug,
                                                       BodyObserver observer,
                                                       std::optional<RangeRequest> range) const {
    // `send` keeps just the address of `observer`, which is enough because the exchange finishes
    // before this parameter goes away.
    auto response = m_client.send({HttpMethod::Get,
                                   "download",
                                   {{"slug", slug}, {"platform", platform}, {"channel", "stable"}},
                                   token,
                                   std::nullopt,
                                   std::move(range)},
                                  observer);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // Needed even when the observer keeps the bytes and the buffer is empty: this is where a
    // refused or broken-off download becomes a failure.
    return success_body(std::move(*response));
}

std::expected<std::optional<UpdateInfo>, HubFailure> HubApi::latest_release() const {
    // Asked without a session: the check works signed out too.
    auto response =
        m_client.send({HttpMethod::Get, "update", {{"platform", platform}}, std::nullopt, std::nullopt});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    // Must come before `decode_success`, which would report a 404 as a Refused failure.
    if (response->status == 404) {
        return std::nullopt; // nothing published for this platform
    }
    auto info = decode_success(*response, update_decoder);
    if (!info) {
        return std::unexpected(std::move(info.error()));
    }
    return std::move(*info);
}

} // namespace varn
