#pragma once

#include "account_store.h"
#include "catalog_store.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varn::server {

/// The body of a login request.
struct LoginRequest {
    std::string email;
    std::string password;
    std::string label;
    std::string platform;
};

/// Reads a login body: a JSON object with string members "email" and "password" and optional
/// string members "label" and "platform"; other members are ignored. The error is the text the
/// client is shown with status 400. The password is never part of an error text.
[[nodiscard]] std::expected<LoginRequest, std::string> parse_login_request(std::string_view body);

// The answers, written as compact JSON with their members in this order. Invalid UTF-8 in stored
// text is replaced rather than failing the answer.
std::string error_json(std::string_view message);
std::string login_json(std::string_view token, const AccountRecord& account);
/// `download_base` is the download endpoint's absolute URL, to which the query is appended.
std::string catalog_json(const AccountRecord& account, const std::vector<CatalogEntry>& entries,
                         std::string_view download_base);
std::string update_json(const ReleaseInfo& release);

/// Encodes a query value (unreserved characters kept, everything else percent-encoded).
std::string encode_query_value(std::string_view value);

} // namespace varn::server
