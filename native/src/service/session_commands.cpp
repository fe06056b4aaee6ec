#include "service/session_commands.h"

#include "base/identity.h"
#include "service/hub_client.h"

#include <mutex>

namespace varn {

namespace {

// The session commands' store operations run under this one lock; the service requests never do.
// Holding it across a request would let one silent service stall every other session command for
// minutes, so a command reads what it needs, talks to the service unlocked, and then takes the
// lock for the store operation alone:
//  - sign_in's save (delete and write) is one step, so no reader sees the moment between them;
//  - restore_session deletes the token only while it is still the token the service refused with
//    401, so a sign-in that stored a new token meanwhile keeps it;
//  - sign_out deletes whatever is stored: a sign-out ends the session, whichever token holds it.
std::mutex& session_store_lock() {
    static std::mutex lock;
    return lock;
}

Json login_body(const std::string& email, const std::string& password) {
    Json body = Json::object();
    body["email"] = email;
    body["label"] = std::string(identity::message_name) + " (" + std::string(identity::platform_tag) + ")";
    body["password"] = password;
    body["platform"] = identity::platform_tag;
    return body;
}

const std::function<std::expected<LoginResp, std::string>(const Json&)> login_decoder = decode_login_resp;
const std::function<std::expected<CatalogResp, std::string>(const Json&)> catalog_decoder =
    decode_catalog_resp;

void delete_if_still_stored(CredentialStore& store, const std::string& refused) {
    const std::lock_guard guard(session_store_lock());
    if (store.read_token() == refused) {
        store.delete_token();
    }
}

} // namespace

std::optional<std::string> read_session_token(const CommandContext& context) {
    const std::lock_guard guard(session_store_lock());
    return context.credentials->read_token();
}

std::expected<Account, std::string> sign_in(const CommandContext& context, const std::string& email,
                                            const std::string& password) {
    const HubClient client(context.ca_roots_pem);
    auto response = client.send({HttpMethod::Post, "login", {}, std::nullopt, login_body(email, password)});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    auto login = decode_success(*response, login_decoder);
    if (!login) {
        return std::unexpected(std::move(login.error()));
    }
    {
        const std::lock_guard guard(session_store_lock());
        auto saved = context.credentials->save_token(login->token);
        if (!saved) {
            return std::unexpected(std::move(saved.error()));
        }
    }
    return Account{std::move(login->email), std::move(login->display_name)};
}

std::expected<std::optional<Account>, std::string> restore_session(const CommandContext& context) {
    const auto token = read_session_token(context);
    if (!token) {
        return std::nullopt;
    }
    const HubClient client(context.ca_roots_pem);
    auto response = client.send({HttpMethod::Get,
                                 "catalog",
                                 {{"platform", std::string(identity::platform_tag)}},
                                 token,
                                 std::nullopt});
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (response->status == 401) {
        delete_if_still_stored(*context.credentials, *token);
        return std::nullopt;
    }
    auto catalog = decode_success(*response, catalog_decoder);
    if (!catalog) {
        return std::unexpected(std::move(catalog.error()));
    }
    return std::move(catalog->account);
}

void sign_out(const CommandContext& context) {
    if (const auto token = read_session_token(context)) {
        const HubClient client(context.ca_roots_pem);
        // The service is told first; whatever it answers, or if it cannot be reached, the
        // session ends here all the same.
        (void)client.send({HttpMethod::Post, "logout", {}, token, std::nullopt});
    }
    const std::lock_guard guard(session_store_lock());
    context.credentials->delete_token();
}

} // namespace varn
