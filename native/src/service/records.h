#pragma once

#include "base/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varn {

// The service's records. Each has one strict decoder (unknown members ignored, wrong types and
// nulls refused except where noted) and one writer (every member, in declaration order).

struct Account {
    std::string email;
    std::string display_name;
};

struct Latest {
    std::string version;
    std::uint64_t size = 0;
    std::string sha256;
    std::string release_notes;
    std::string min_os;
    std::string download_url;
};

struct Plugin {
    std::string slug;
    std::string name;
    std::string product;
    std::optional<Latest> latest; // absent and null both mean: no build for this platform
    bool is_free = false;
};

struct CatalogResp {
    Account account;
    std::vector<Plugin> plugins;
};

struct LoginResp {
    std::string token;
    std::string email;
    std::string display_name;
};

/// A published release of the hub itself, as the "update" endpoint answers it. All five members
/// are required strings; members the record does not name are ignored and not passed on.
struct UpdateInfo {
    std::string version;
    std::string notes;
    std::string download_url;
    std::string sha256;
    std::string published_at;
};

[[nodiscard]] std::expected<Account, std::string> decode_account(const Json& value);
[[nodiscard]] std::expected<Latest, std::string> decode_latest(const Json& value);
[[nodiscard]] std::expected<Plugin, std::string> decode_plugin(const Json& value);
[[nodiscard]] std::expected<CatalogResp, std::string> decode_catalog_resp(const Json& value);
[[nodiscard]] std::expected<LoginResp, std::string> decode_login_resp(const Json& value);
[[nodiscard]] std::expected<UpdateInfo, std::string> decode_update_info(const Json& value);

Json to_json(const Account& account);
Json to_json(const Latest& latest);
Json to_json(const Plugin& plugin);
/// Exactly the five members, in declaration order.
Json to_json(const UpdateInfo& info);

} // namespace varn
