#include "service/session_commands.h"

#include "service/hub_api.h"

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

std::expected<std::string, std::string> require_session_token(const CommandContext& context) {
    auto token = read_session_token(context);
    if (!token) {
        return std::unexpected(not_signed_in_text);
    }
    return std::move(*token);
}

std::expected<Account, std::string> sign_in(const CommandContext& context, const std::string& email,
                                            const std::string& password) {
    auto login = HubApi(context).login(email, password);
    if (!login) {
        return std::unexpected(std::move(login.error().text));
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
    auto catalog = HubApi(context).catalog(*token);
    if (!catalog) {
        if (catalog.error().kind == HubFailureKind::Unauthorized) {
            delete_if_still_stored(*context.credentials, *token);
            return std::nullopt;
        }
        return std::unexpected(std::move(catalog.error().text));
    }
    return std::move(catalog->account);
}

void sign_out(const CommandContext& context) {
    if (const auto token = read_session_token(context)) {
        // The service is told first; whatever it answers, or if it cannot be reached, the
        // session ends here all the same.
        HubApi(context).logout(*token);
    }
    const std::lock_guard guard(session_store_lock());
    context.credentials->delete_token();
}

} // namespace varn
