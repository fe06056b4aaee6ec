#include "service/records.h"

#include "base/strict_json.h"

#include <utility>

namespace varn {

std::expected<Account, std::string> decode_account(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    Account account;
    auto email = reader->required_string("email");
    if (!email)
        return std::unexpected(email.error());
    auto display_name = reader->optional_string("display_name");
    if (!display_name)
        return std::unexpected(display_name.error());
    account.email = std::move(*email);
    account.display_name = std::move(*display_name);
    return account;
}

std::expected<Latest, std::string> decode_latest(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    Latest latest;
    auto version = reader->required_string("version");
    if (!version)
        return std::unexpected(version.error());
    auto size = reader->optional_u64("size");
    if (!size)
        return std::unexpected(size.error());
    latest.version = std::move(*version);
    latest.size = *size;
    for (auto [key, target] :
         {std::pair{"sha256", &latest.sha256}, std::pair{"release_notes", &latest.release_notes},
          std::pair{"min_os", &latest.min_os}, std::pair{"download_url", &latest.download_url}}) {
        auto text = reader->optional_string(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    return latest;
}

std::expected<Plugin, std::string> decode_plugin(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    Plugin plugin;
    for (auto [key, target] : {std::pair{"slug", &plugin.slug}, std::pair{"name", &plugin.name},
                               std::pair{"product", &plugin.product}}) {
        auto text = reader->required_string(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    if (const Json* latest = reader->nullable("latest")) {
        auto decoded = decode_latest(*latest);
        if (!decoded)
            return std::unexpected(decoded.error());
        plugin.latest = std::move(*decoded);
    }
    auto is_free = reader->optional_bool("is_free");
    if (!is_free)
        return std::unexpected(is_free.error());
    plugin.is_free = *is_free;
    return plugin;
}

std::expected<CatalogResp, std::string> decode_catalog_resp(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    const Json* account = reader->find("account");
    if (account == nullptr)
        return std::unexpected("missing field `account`");
    auto decoded_account = decode_account(*account);
    if (!decoded_account)
        return std::unexpected(decoded_account.error());
    const Json* plugins = reader->find("plugins");
    if (plugins == nullptr)
        return std::unexpected("missing field `plugins`");
    if (!plugins->is_array())
        return std::unexpected("invalid type: " + json_type_name(*plugins) +
                               ", expected an array at `plugins`");
    CatalogResp resp{std::move(*decoded_account), {}};
    resp.plugins.reserve(plugins->size());
    for (const auto& entry : *plugins) {
        auto plugin = decode_plugin(entry);
        if (!plugin)
            return std::unexpected(plugin.error());
        resp.plugins.push_back(std::move(*plugin));
    }
    return resp;
}

std::expected<LoginResp, std::string> decode_login_resp(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    LoginResp resp;
    auto token = reader->required_string("token");
    if (!token)
        return std::unexpected(token.error());
    auto email = reader->required_string("email");
    if (!email)
        return std::unexpected(email.error());
    auto display_name = reader->optional_string("display_name");
    if (!display_name)
        return std::unexpected(display_name.error());
    resp.token = std::move(*token);
    resp.email = std::move(*email);
    resp.display_name = std::move(*display_name);
    return resp;
}

Json to_json(const Account& account) {
    Json out = Json::object();
    out["email"] = account.email;
    out["display_name"] = account.display_name;
    return out;
}

Json to_json(const Latest& latest) {
    Json out = Json::object();
    out["version"] = latest.version;
    out["size"] = latest.size;
    out["sha256"] = latest.sha256;
    out["release_notes"] = latest.release_notes;
    out["min_os"] = latest.min_os;
    out["download_url"] = latest.download_url;
    return out;
}

Json to_json(const Plugin& plugin) {
    Json out = Json::object();
    out["slug"] = plugin.slug;
    out["name"] = plugin.name;
    out["product"] = plugin.product;
    out["latest"] = plugin.latest ? to_json(*plugin.latest) : Json(nullptr);
    out["is_free"] = plugin.is_free;
    return out;
}

std::expected<UpdateInfo, std::string> decode_update_info(const Json& value) {
    auto reader = ObjectReader::of(value);
    if (!reader)
        return std::unexpected(reader.error());
    UpdateInfo info;
    for (auto [key, target] :
         {std::pair{"version", &info.version}, std::pair{"notes", &info.notes},
          std::pair{"download_url", &info.download_url}, std::pair{"sha256", &info.sha256},
          std::pair{"published_at", &info.published_at}}) {
        auto text = reader->required_string(key);
        if (!text)
            return std::unexpected(text.error());
        *target = std::move(*text);
    }
    return info;
}

Json to_json(const UpdateInfo& info) {
    Json object = Json::object();
    object["version"] = info.version;
    object["notes"] = info.notes;
    object["download_url"] = info.download_url;
    object["sha256"] = info.sha256;
    object["published_at"] = info.published_at;
    return object;
}

} // namespace varn
