#include "service/request_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace varn {

namespace {

constexpr const char* builder_error_text = "builder error";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL, or nothing when it is absent.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

UrlHandle parse_url(std::string_view text, unsigned flags = 0) {
    UrlHandle url(curl_url());
    if (url && curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK) {
        url.reset();
    }
    return url;
}

bool is_unreserved_form_byte(unsigned char byte) {
    return std::isalnum(byte) != 0 || byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

void append_form_encoded(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && is_unreserved_form_byte(byte)) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

// `url` with the encoded query appended: before a fragment, after "?" or after the query that is
// already there. Done here rather than by the URL parser, which would rewrite the encoding.
std::string with_query(std::string url, const std::string& query) {
    if (query.empty()) {
        return url;
    }
    const std::size_t fragment = std::min(url.find('#'), url.size());
    std::string separator = "&";
    if (url.find('?') >= fragment) {
        separator = "?";
    } else if (url[fragment - 1] == '?' || url[fragment - 1] == '&') {
        separator.clear();
    }
    url.insert(fragment, separator + query);
    return url;
}

} // namespace

std::string form_encode(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        append_form_encoded(out, name);
        out += '=';
        append_form_encoded(out, value);
    }
    return out;
}

std::string url_scheme(std::string_view url) {
    if (url.empty() || std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
        return {};
    }
    std::size_t end = 1;
    while (end < url.size() && (std::isalnum(static_cast<unsigned char>(url[end])) != 0 || url[end] == '+' ||
                                url[end] == '-' || url[end] == '.')) {
        ++end;
    }
    if (end >= url.size() || url[end] != ':') {
        return {};
    }
    std::string scheme(url.substr(0, end));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

std::expected<std::string, std::string> request_url(std::string_view url, const QueryPairs& query) {
    const std::string scheme = url_scheme(url);
    if (scheme.empty()) {
        return std::unexpected(builder_error_text);
    }
    const std::string encoded = form_encode(query);
    if (scheme != "http" && scheme != "https") {
        const std::string text = scheme + std::string(url.substr(scheme.size()));
        return std::unexpected(std::string(builder_error_text) + " for url (" + with_query(text, encoded) +
                               ")");
    }
    UrlHandle parsed = parse_url(url);
    const auto host = parsed ? url_part(parsed.get(), CURLUPART_HOST) : std::nullopt;
    if (!host || host->empty()) {
        return std::unexpected(builder_error_text);
    }
    auto text = url_part(parsed.get(), CURLUPART_URL);
    if (!text) {
        return std::unexpected(builder_error_text);
    }
    return with_query(std::move(*text), encoded);
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
    UrlHandle url = parse_url(base);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return url_part(url.get(), CURLUPART_URL);
}

bool same_origin(std::string_view a, std::string_view b) {
    UrlHandle first = parse_url(a, CURLU_NON_SUPPORT_SCHEME);
    UrlHandle second = parse_url(b, CURLU_NON_SUPPORT_SCHEME);
    if (!first || !second) {
        return false;
    }
    const auto lower = [](std::optional<std::string> text) {
        if (text)
            std::ranges::transform(*text, text->begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    return lower(url_part(first.get(), CURLUPART_SCHEME)) ==
               lower(url_part(second.get(), CURLUPART_SCHEME)) &&
           lower(url_part(first.get(), CURLUPART_HOST)) == lower(url_part(second.get(), CURLUPART_HOST)) &&
           url_part(first.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
               url_part(second.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

} // namespace varn
