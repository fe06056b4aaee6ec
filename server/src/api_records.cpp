/*
 * Translates between the service's records and the JSON it exchanges with clients. Incoming login
 * bodies are parsed without exceptions and checked member by member, so bad input comes back as
 * error text. Outgoing answers are built as ordered JSON values, which keep members in the order
 * written, and pass through one shared dump step. Catalogue entries also get a download address
 * assembled from percent-encoded query values.
 */
#include "api_records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <tuple>

namespace varn::server {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t max_label_bytes = 200;

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An absent optional member gives an empty string, so callers cannot tell it from one sent as "".
std::expected<std::string, std::string> string_member(const Json& object, const char* key, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required) {
            return std::unexpected(std::string("The member \"") + key + "\" is missing.");
        }
        return std::string();
    }
    // This applies to optional members too: "label": null is present but not a string, and is
    // refused.
    if (!found->is_string()) {
        return std::unexpected(std::string("The member \"") + key + "\" must be a string.");
    }
    return found->get<std::string>();
}

} // namespace

std::expected<LoginRequest, std::string> parse_login_request(std::string_view body) {
    // With exceptions turned off, a syntax error yields a discarded value, which has to be tested
    // before any other use.
    const Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::unexpected("The request body is not valid JSON.");
    }
    if (!value.is_object()) {
        return std::unexpected("The request body must be a JSON object.");
    }
    LoginRequest request;
    // Pairs each member name with the field it fills. The first failing member ends the parse, so
    // a body lacking both email and password reports only the email.
    for (auto [key, target, required] :
         {std::tuple{"email", &request.email, true}, std::tuple{"password", &request.password, true},
          std::tuple{"label", &request.label, false}, std::tuple{"platform", &request.platform, false}}) {
        auto member = string_member(value, key, required);
        if (!member) {
            return std::unexpected(member.error());
        }
        *target = std::move(*member);
    }
    // size() counts bytes, so a label of 150 two-byte characters is 300 bytes and is refused.
    if (request.label.size() > max_label_bytes || request.platform.size() > max_label_bytes) {
        return std::unexpected("The label or platform is longer than 200 bytes.");
    }
    return request;
}

std::string error_json(std::string_view message) {
    return dump(Json{{"error", message}});
}

std::string login_json(std::string_view token, const AccountRecord& account) {
    return dump(Json{{"token", token}, {"email", account.email}, {"display_name", account.display_name}});
}

std::string catalog_json(const AccountRecord& account, const std::vector<CatalogEntry>& entries,
                         std::string_view download_base) {
    Json plugins = Json::array();
    for (const CatalogEntry& entry : entries) {
        // A plug-in without a build for the requested platform and channel stays in the list with
        // "latest": null.
        Json latest = nullptr;
        if (entry.latest) {
            const BuildInfo& build = *entry.latest;
            latest = Json{{"version", build.version},
                          {"size", build.size},
                          {"sha256", build.sha256},
                          {"release_notes", build.release_notes},
                          {"min_os", build.min_os},
                          {"download_url", std::string(download_base) +
                                               "?slug=" + encode_query_value(entry.plugin.slug) +
                                               "&platform=" + encode_query_value(build.platform) +
                                               "&channel=" + encode_query_value(build.channel)}};
        }
        plugins.push_back(Json{{"slug", entry.plugin.slug},
                               {"name", entry.plugin.name},
                               {"product", entry.plugin.product},
                               {"latest", std::move(latest)},
                               {"is_free", entry.plugin.is_free}});
    }
    // The nested list of name and value pairs under "account" becomes an object of its own.
    return dump(Json{{"account", {{"email", account.email}, {"display_name", account.display_name}}},
                     {"plugins", std::move(plugins)}});
}

std::string update_json(const ReleaseInfo& release) {
    return dump(Json{{"version", release.version},
                     {"notes", release.notes},
                     {"download_url", release.download_url},
                     {"sha256", release.sha256},
                     {"published_at", release.published_at}});
}

std::string encode_query_value(std::string_view value) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    for (const char c : value) {
        // A negative char would shift to a negative index into the hex table; the unsigned byte
        // keeps both halves within 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            // A space, 0x20, becomes "%20" and "&", 0x26, becomes "%26", so a value cannot end its
            // own parameter. Multi-byte UTF-8 characters are encoded byte by byte.
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace varn::server
