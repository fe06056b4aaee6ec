// libFuzzer target for the text a failed call shows: the input is a response, its first line the
// status (a decimal number, after a "~" when the body broke off on the way) and the rest its body.
// The text must be UTF-8, and it must be what the service said in the "error" member of a JSON
// object body (passed on as it is, even empty), or else "Request failed (CODE PHRASE)", which is
// never empty. What the service said is found here with the JSON library's own lenient reading
// (later members counting) and the limits the strict decoder adds.

#include "base/json.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "service/hub_client.h"
#include "service/reason_phrase.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace varn;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        __builtin_trap();
    }
}

bool nests_deeper_than(const Json& value, int levels) {
    if (!value.is_structured()) {
        return false;
    }
    if (levels == 0) {
        return true;
    }
    return std::ranges::any_of(value,
                               [&](const Json& child) { return nests_deeper_than(child, levels - 1); });
}

// The service's own text in a body that arrived whole, or nothing.
std::optional<std::string> service_text(std::string_view body) {
    const std::string text = utf8_lossy(body);
    // The library skips a byte-order mark and stops at a NUL byte; JSON has neither.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object() || nests_deeper_than(value, max_json_depth)) {
        return std::nullopt;
    }
    const auto error = value.find("error");
    if (error == value.end() || !error->is_string()) {
        return std::nullopt;
    }
    return error->get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = std::min(input.find('\n'), input.size());
    std::string_view head = input.substr(0, line_end);
    const std::string_view body = input.substr(std::min(line_end + 1, input.size()));

    HubResponse response;
    response.body_complete = !head.starts_with('~');
    head.remove_prefix(response.body_complete ? 0 : 1);
    std::from_chars(head.data(), head.data() + head.size(), response.status);
    response.body.append(body.data(), body.size());

    const std::string text = error_text(response);
    const std::optional<std::string> said = response.body_complete ? service_text(body) : std::nullopt;
    // Only the service's own text is passed on as it is, even when it is empty.
    require(!text.empty() || said == "", "the text is not empty unless the service said nothing");
    require(is_valid_utf8(text), "the text is UTF-8");
    const std::string fallback = "Request failed (" + std::to_string(response.status) + " " +
                                 std::string(reason_phrase(response.status)) + ")";
    require(text == said.value_or(fallback), "the text is the service's, or else names the status");
    return 0;
}
