/*
 * Turns the parsed arguments of `serve` into ServeOptions, refusing bad numbers before a database
 * or socket is touched. The port is read first, then the download switches, and the first error
 * ends the work. Text options are copied as given, without a check here.
 */
#include "serve_options.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varn::server {

namespace {

std::expected<int, std::string> port_of(const ParsedArgs& args) {
    const std::string text = args.value_or("port", "8787");
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // "80x" parses as 80 but stops at the 'x', so the end test refuses it; "-1" parses and is
    // caught by the range. 0 is allowed and asks for a free port.
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
        return std::unexpected("The port must be a number from 0 to 65535.");
    }
    return port;
}

/// An optional count option (bytes, downloads): a whole number above 0.
std::expected<std::optional<std::uint64_t>, std::string> count_of(const ParsedArgs& args,
                                                                  std::string_view name) {
    const auto text = args.value(name);
    if (!text) {
        // An absent option is a success without a value, which callers can tell from an error.
        return std::nullopt;
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
    // from_chars takes no minus sign for an unsigned type, so "-5" fails as well.
    if (error != std::errc() || end != text->data() + text->size() || count == 0) {
        return std::unexpected("The option --" + std::string(name) + " must be a whole number above 0.");
    }
    return count;
}

std::expected<DownloadSwitches, std::string> download_switches_of(const ParsedArgs& args) {
    DownloadSwitches switches;
    switches.ranges = !args.has_flag("no-ranges");
    // The braced list needs one common pair type, so a switch added here must also be an optional
    // 64-bit count.
    for (auto [name, target] : {std::pair{"download-rate", &switches.bytes_per_second},
                                std::pair{"drop-download-after", &switches.drop_at},
                                std::pair{"drop-downloads", &switches.drop_count}}) {
        auto count = count_of(args, name);
        if (!count) {
            return std::unexpected(count.error());
        }
        *target = *count;
    }
    // The count only limits drops made at drop_at, so alone it would have nothing to limit.
    if (switches.drop_count && !switches.drop_at) {
        return std::unexpected("The option --drop-downloads needs --drop-download-after.");
    }
    return switches;
}

} // namespace

const OptionSpec& serve_accepted_options() {
    static const OptionSpec accepted{
        1,
        {"listen", "port", "cert", "key", "download-rate", "drop-download-after", "drop-downloads"},
        {"no-ranges"}};
    return accepted;
}

std::expected<ServeOptions, std::string> serve_options_of(const ParsedArgs& args) {
    auto port = port_of(args);
    // A port error is carried into `download`, so the one test below covers both and `*port` can
    // be read after it.
    auto download = port ? download_switches_of(args) : std::unexpected(port.error());
    if (!download) {
        return std::unexpected(download.error());
    }
    ServeOptions options;
    options.download = *download;
    options.listen = args.value_or("listen", options.listen);
    options.port = *port;
    if (auto cert = args.value("cert")) {
        options.cert = *cert;
    }
    if (auto key = args.value("key")) {
        options.key = *key;
    }
    return options;
}

} // namespace varn::server
