#include "shell/page_assets.h"

#include "base/embedded_file.h"

#include <brotli/decode.h>

namespace varn::page_files {
extern const EmbeddedFile files[];
extern const std::size_t file_count;
} // namespace varn::page_files

namespace varn {

namespace {

std::optional<std::string> decompress(const EmbeddedFile& file) {
    if (!file.brotli) {
        return std::string(reinterpret_cast<const char*>(file.data), file.stored_size);
    }
    std::string out(file.original_size, '\0');
    size_t size = out.size();
    if (BrotliDecoderDecompress(file.stored_size, file.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.original_size) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<std::string> embedded_page_file(std::string_view path) {
    for (std::size_t i = 0; i < page_files::file_count; ++i) {
        if (page_files::files[i].path == path) {
            return decompress(page_files::files[i]);
        }
    }
    return std::nullopt;
}

std::string content_type_for(std::string_view path) {
    if (path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".css"))
        return "text/css";
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

PageAsset serve_page_asset(std::string_view request_path) {
    std::string path(request_path);
    if (path.empty() || path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    if (path == "/") {
        path = "/index.html";
    }
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (auto body = embedded_page_file(candidate)) {
            return {content_type_for(candidate), std::move(*body)};
        }
    }
    return {"text/plain", {}};
}

} // namespace varn
