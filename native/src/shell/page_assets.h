#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn {

struct PageAsset {
    std::string content_type;
    std::string body;
};

/// The embedded page file for a request path on the application-local origin. The root serves
/// index.html; a path that is not a file is tried with ".html" appended, then with "/index.html",
/// and index.html answers in the end. Files are decompressed on every request (they are small).
PageAsset serve_page_asset(std::string_view request_path);

/// The file stored under exactly `path` (with a leading "/"), decompressed, or nothing.
std::optional<std::string> embedded_page_file(std::string_view path);

/// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

} // namespace varn
