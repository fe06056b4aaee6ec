#include "service/http_exchange.h"

#include "service/proxy_settings.h"
#include "service/request_url.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <new>
#include <span>

namespace varn {

namespace {

using Clock = std::chrono::steady_clock;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one transfer share.
struct Transfer {
    ExchangeOutcome* outcome;
    std::chrono::milliseconds stall;
    const BodyObserver* observer;
    Clock::time_point last_byte = Clock::now();
    curl_off_t bytes_moved = 0;
    long pending_status = 0;
    BodyHead pending_head = {};
};

// Whether the body of the response under way goes to the observer alone.
bool observer_keeps_body(const Transfer& transfer) {
    return transfer.observer != nullptr && transfer.observer->keeper == BodyKeeper::Observer &&
           is_success_status(transfer.outcome->status);
}

// A body announced larger than this still arrives whole; only the first allocation is capped, so
// that a wrong Content-Length cannot claim memory that never gets used.
constexpr std::uint64_t largest_reservation = std::uint64_t{1} << 30;

// Allocates the body once when its length is known, so that it is not moved while it grows.
void reserve_body(ByteBuffer& body, std::uint64_t announced) {
    try {
        body.reserve(static_cast<std::size_t>(std::min(announced, largest_reservation)));
    } catch (const std::bad_alloc&) {
        // It grows as it arrives instead; running short then ends the transfer.
    }
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

long status_of(std::string_view status_line) {
    const auto space = status_line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
        std::from_chars(status_line.data() + space + 1, status_line.data() + status_line.size(), status);
    }
    return status;
}

// A count of bytes written as digits only, the whole of `text`.
std::optional<std::uint64_t> byte_count(std::string_view text) {
    std::uint64_t count = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return std::nullopt;
    return count;
}

// The first byte of "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"); nothing for "bytes */TOTAL" or
// any other form.
std::optional<std::uint64_t> range_start(std::string_view value) {
    if (!iequals_prefix(value, "bytes "))
        return std::nullopt;
    value.remove_prefix(6);
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash ||
        !byte_count(value.substr(dash + 1, slash - dash - 1)))
        return std::nullopt;
    return byte_count(trimmed(value.substr(0, dash)));
}

// Takes what the client uses from a header line of the head under way.
void note_field(Transfer& transfer, std::string_view line) {
    if (iequals_prefix(line, "location:")) {
        transfer.outcome->location = std::string(trimmed(line.substr(9)));
    } else if (iequals_prefix(line, "content-length:")) {
        if (const auto length = byte_count(trimmed(line.substr(15)))) {
            transfer.pending_head.length = length;
        }
    } else if (iequals_prefix(line, "content-range:")) {
        transfer.pending_head.range_start = range_start(trimmed(line.substr(14)));
    } else if (iequals_prefix(line, "etag:")) {
        transfer.pending_head.etag = std::string(trimmed(line.substr(5)));
    } else if (iequals_prefix(line, "last-modified:")) {
        transfer.pending_head.last_modified = std::string(trimmed(line.substr(14)));
    }
}

// Tracks each response head: a status line starts one, an empty line ends it. Interim (1xx) heads
// are not the response.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer.last_byte = Clock::now();
    if (line.starts_with("HTTP/")) {
        transfer.pending_status = status_of(line);
        transfer.pending_head = {};
        transfer.outcome->head_received = false;
        transfer.outcome->location.reset();
    } else if (trimmed(line).empty()) {
        if (transfer.pending_status >= 200 && !transfer.outcome->head_received) {
            transfer.outcome->head_received = true;
            transfer.outcome->status = transfer.pending_status;
            transfer.pending_head.status = transfer.pending_status;
            if (transfer.pending_head.length && !observer_keeps_body(transfer)) {
                reserve_body(transfer.outcome->body, *transfer.pending_head.length);
            }
            if (transfer.observer != nullptr && transfer.observer->on_head &&
                is_success_status(transfer.outcome->status)) {
                transfer.observer->on_head(transfer.pending_head);
            }
        }
    } else if (!transfer.outcome->head_received) {
        note_field(transfer, line);
    }
    return size * count;
}

bool stop_requested(const Transfer& transfer) {
    return transfer.observer != nullptr && transfer.observer->stop_requested &&
           transfer.observer->stop_requested();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_byte = Clock::now();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (!observer_keeps_body(transfer)) {
        try {
            transfer.outcome->body.append(bytes.data(), bytes.size());
        } catch (const std::bad_alloc&) {
            transfer.outcome->out_of_memory = true;
            return 0; // ends the transfer
        }
    }
    if (transfer.observer != nullptr && is_success_status(transfer.outcome->status)) {
        if (transfer.observer->on_bytes)
            transfer.observer->on_bytes(bytes);
        if (stop_requested(transfer))
            return 0; // ends the transfer
    }
    return bytes.size();
}

// Ends a transfer in which nothing has arrived for the stall limit, or whose observer asks it to
// stop. Sending counts as progress too, so a slow upload is not cut off.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (dlnow + ulnow != transfer.bytes_moved) {
        transfer.bytes_moved = dlnow + ulnow;
        transfer.last_byte = Clock::now();
    }
    if (Clock::now() - transfer.last_byte > transfer.stall) {
        transfer.outcome->stalled = transfer.outcome->head_received;
        return 1;
    }
    return stop_requested(transfer) ? 1 : 0;
}

HeaderList request_headers(const Exchange& exchange) {
    curl_slist* list = nullptr;
    const auto add = [&list](const std::string& header) {
        curl_slist* grown = curl_slist_append(list, header.c_str());
        if (grown != nullptr)
            list = grown;
    };
    add("Accept: */*");
    add("Expect:"); // no 100-continue round trip for a larger body
    if (exchange.token) {
        add("Authorization: Bearer " + *exchange.token);
    }
    if (exchange.range) {
        add("Range: bytes=" + std::to_string(exchange.range->from) + "-");
        if (!exchange.range->if_range.empty())
            add("If-Range: " + exchange.range->if_range);
    }
    // An empty value stops libcurl from adding its form content type to a POST without a body.
    add(exchange.body ? "Content-Type: application/json" : "Content-Type:");
    return HeaderList(list);
}

void set_roots(CURL* curl, std::string_view pem) {
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    // No file or folder of the system's store: only the given roots are trusted.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &blob);
}

void set_fixed_options(CURL* curl, const HubClientLimits& limits) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Reads of up to 512 KiB (libcurl's largest here) instead of 16 KiB: a large download then
    // takes a few hundred callbacks, not tens of thousands.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
}

void set_method(CURL* curl, const Exchange& exchange) {
    if (exchange.method == "POST") {
        const std::string& body = exchange.body ? *exchange.body : std::string();
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
}

} // namespace

HttpConnection::HttpConnection(std::string_view ca_roots_pem, const ProxyVariables& proxies,
                               const HubClientLimits& limits)
    : m_proxies(proxies), m_limits(limits) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl.reset(curl_easy_init());
    if (m_curl) {
        set_fixed_options(m_curl.get(), limits);
        set_roots(m_curl.get(), ca_roots_pem);
    }
}

ExchangeOutcome HttpConnection::perform(const Exchange& exchange) {
    ExchangeOutcome outcome;
    if (!m_curl) {
        return outcome;
    }
    CURL* curl = m_curl.get();
    Transfer transfer{&outcome, m_limits.stall, exchange.observer};
    const HeaderList headers = request_headers(exchange);
    const ProxySettings proxy = proxy_for_scheme(m_proxies, url_scheme(exchange.url));
    curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
    set_method(curl, exchange);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    outcome.body_complete = result == CURLE_OK && outcome.head_received;
    return outcome;
}

} // namespace varn
