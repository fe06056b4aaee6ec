/*
 * Keeps account and session rows in the database and turns query results into records. A sign-in
 * looks the account up by e-mail to get its stored hash, a session row is then added under a token
 * digest, and later requests go from that digest back to the account until the session is ended.
 * Database failures travel up as error text, while a lookup that finds no row succeeds with an
 * empty optional, so callers have to test both layers.
 */
#include "account_store.h"

#include "timestamp.h"

#include <algorithm>

namespace varn::server {

namespace {

constexpr std::size_t max_email_bytes = 254;
constexpr std::size_t max_display_name_bytes = 200;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as being below 0x20.
bool is_control_or_space(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// Expects id, email and display name as columns 0 to 2, so each SELECT whose rows come here must
// begin with them in that order.
AccountRecord account_from(const SqlRow& row) {
    return AccountRecord{column_integer(row, 0), column_text(row, 1), column_text(row, 2)};
}

} // namespace

bool is_plausible_email(std::string_view email) {
    const auto at = email.find('@');
    // For "a@b" the "@" is at 1 and 2 < 3 holds; for "a@" the size is 2, so 2 < 2 fails.
    return !email.empty() && email.size() <= max_email_bytes && at != std::string_view::npos && at > 0 &&
           at + 1 < email.size() && email.find('@', at + 1) == std::string_view::npos &&
           std::ranges::none_of(email, is_control_or_space);
}

std::expected<AccountRecord, std::string> AccountStore::add_account(std::string_view email,
                                                                    std::string_view display_name,
                                                                    std::string_view password_hash) {
    if (!is_plausible_email(email)) {
        return std::unexpected("\"" + std::string(email) + "\" is not an e-mail address.");
    }
    if (display_name.size() > max_display_name_bytes) {
        return std::unexpected("The display name is longer than 200 bytes.");
    }
    // Looking first lets a taken address get a message of its own instead of the database's error
    // text.
    auto existing = find_login(email);
    if (!existing) {
        return std::unexpected(existing.error());
    }
    if (existing->has_value()) {
        return std::unexpected("An account for " + std::string(email) + " already exists.");
    }
    auto added = m_database->execute(
        "INSERT INTO accounts (email, display_name, password_hash, created_at) VALUES (?, ?, ?, ?)",
        {std::string(email), std::string(display_name), std::string(password_hash), utc_timestamp_now()});
    if (!added) {
        return std::unexpected(added.error());
    }
    // Built from the arguments and the new row's id, without reading the row back.
    return AccountRecord{added->last_insert_id, std::string(email), std::string(display_name)};
}

std::expected<std::optional<StoredLogin>, std::string> AccountStore::find_login(std::string_view email) {
    auto rows = m_database->query(
        "SELECT id, email, display_name, password_hash FROM accounts WHERE email = ?", {std::string(email)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return std::optional<StoredLogin>();
    }
    const SqlRow& row = rows->front();
    // The hash is selected after the three account columns, hence index 3.
    return StoredLogin{account_from(row), column_text(row, 3)};
}

std::expected<void, std::string> AccountStore::add_session(std::int64_t account_id, std::string_view digest,
                                                           std::string_view label,
                                                           std::string_view platform) {
    auto added = m_database->execute(
        "INSERT INTO sessions (token_sha256, account_id, label, platform, created_at) VALUES (?, ?, ?, ?, ?)",
        {std::string(digest), account_id, std::string(label), std::string(platform), utc_timestamp_now()});
    if (!added) {
        return std::unexpected(added.error());
    }
    return {};
}

std::expected<std::optional<AccountRecord>, std::string>
AccountStore::session_account(std::string_view digest) {
    // The inner join yields a row only if the session and its account both exist.
    auto rows = m_database->query("SELECT a.id, a.email, a.display_name FROM sessions s "
                                  "JOIN accounts a ON a.id = s.account_id WHERE s.token_sha256 = ?",
                                  {std::string(digest)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return std::optional<AccountRecord>();
    }
    return account_from(rows->front());
}

std::expected<bool, std::string> AccountStore::end_session(std::string_view digest) {
    auto removed = m_database->execute("DELETE FROM sessions WHERE token_sha256 = ?", {std::string(digest)});
    if (!removed) {
        return std::unexpected(removed.error());
    }
    return removed->changes > 0;
}

} // namespace varn::server
