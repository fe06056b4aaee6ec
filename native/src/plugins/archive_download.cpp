// Where a download is written, and what becomes of its files.

#include "plugins/archive_download.h"

#include "base/json.h"
#include "base/strict_json.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"
#include "plugins/install_record.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace varn {

namespace {

// The validator If-Range may carry: a weak ETag never matches there, a date may.
std::string range_validator(const std::string& etag, const std::string& last_modified) {
    const std::string& validator = !etag.empty() && !etag.starts_with("W/") ? etag : last_modified;
    return fits_header_value(validator) ? validator : std::string();
}

// The name of a download's file without its extension; nothing for any other file.
std::optional<std::string_view> download_stem(std::string_view name) {
    for (const std::string_view extension : {".part.json", ".part", ".zip"}) {
        if (name.size() > extension.size() && name.ends_with(extension))
            return name.substr(0, name.size() - extension.size());
    }
    return std::nullopt;
}

// Whether "SLUG-VERSION" is a download of `slug` (escaped) in another version than `version`.
// Slugs and versions may hold "-", so the name is only taken as this slug's when it reads so in
// one way alone: a version begins with a digit, and no other "-" before a digit may end a slug.
bool other_version_of(std::string_view stem, std::string_view slug, std::string_view version) {
    if (stem.size() <= slug.size() + 1 || !stem.starts_with(slug) || stem[slug.size()] != '-' ||
        stem.substr(slug.size() + 1) == version)
        return false;
    std::size_t readings = 0;
    for (std::size_t i = 1; i + 1 < stem.size(); ++i) {
        if (stem[i] == '-' && stem[i + 1] >= '0' && stem[i + 1] <= '9')
            ++readings;
    }
    const char first = stem[slug.size() + 1];
    return readings == 1 && first >= '0' && first <= '9';
}

} // namespace

fs::path downloads_folder(const Locations& locations) {
    return locations.local_data_dir / "Downloads";
}

DownloadFiles download_files(const Locations& locations, std::string_view slug, std::string_view version) {
    const std::string name = file_name_for(slug) + "-" + file_name_for(version);
    const fs::path folder = downloads_folder(locations);
    return {folder / (name + ".part"), folder / (name + ".part.json"), folder / (name + ".zip")};
}

std::expected<PartFile, std::string> PartFile::open(const DownloadFiles& files, std::uint64_t offset) {
    PartFile part(files, offset);
    std::ios::openmode mode = std::ios::binary | std::ios::out;
    if (offset > 0) {
        // What lies past the offset came after the point taken up from: it goes.
        std::error_code error;
        fs::resize_file(files.part, offset, error);
        if (error)
            return std::unexpected(io_error_text(error));
        mode |= std::ios::app;
    } else {
        mode |= std::ios::trunc;
    }
    errno = 0;
    part.m_stream.open(files.part, mode);
    if (!part.m_stream)
        return std::unexpected(stream_error_text(errno));
    part.m_pending.reserve(download_write_block);
    return part;
}

std::expected<void, std::string> PartFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(
            download_write_block - static_cast<std::size_t>(m_size % download_write_block), bytes.size());
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        m_size += take;
        bytes = bytes.subspan(take);
        if (m_size % download_write_block == 0) {
            if (auto written = write_pending(); !written)
                return written;
        }
    }
    return {};
}

std::expected<void, std::string> PartFile::write_pending() {
    errno = 0;
    m_stream.write(reinterpret_cast<const char*>(m_pending.data()),
                   static_cast<std::streamsize>(m_pending.size()));
    m_pending.clear();
    if (!m_stream)
        return std::unexpected(stream_error_text(errno));
    return {};
}

std::expected<void, std::string> PartFile::start_over() {
    // Closed first: what the stream still holds would otherwise land in the emptied file.
    if (auto closed = close(); !closed)
        return closed;
    auto fresh = open(m_files, 0);
    if (!fresh)
        return std::unexpected(fresh.error());
    *this = std::move(*fresh);
    return {};
}

std::expected<void, std::string> PartFile::keep_validator(Disk& disk, const BodyHead& head) const {
    if (head.etag.empty() && head.last_modified.empty())
        return disk.remove(m_files.validator);
    const Json validator{{"etag", head.etag}, {"last_modified", head.last_modified}};
    return disk.write_file(m_files.validator, validator.dump(2));
}

std::expected<void, std::string> PartFile::close() {
    if (auto written = write_pending(); !written) {
        m_stream.close();
        return written;
    }
    errno = 0;
    m_stream.close();
    if (!m_stream)
        return std::unexpected(stream_error_text(errno));
    return {};
}

std::string range_validator(const BodyHead& head) {
    return range_validator(head.etag, head.last_modified);
}

std::string kept_validator(const DownloadFiles& files) {
    const std::optional<std::string> bytes = read_shared_file(files.validator);
    if (!bytes)
        return {};
    const auto kept = parse_strict_json(*bytes);
    if (!kept || !kept->is_object())
        return {};
    const auto text = [&kept](const char* name) {
        const auto member = kept->find(name);
        return member != kept->end() && member->is_string() ? member->get<std::string>() : std::string();
    };
    return range_validator(text("etag"), text("last_modified"));
}

void discard_other_versions(Disk& disk, const Locations& locations, std::string_view slug,
                            std::string_view version) {
    const std::string escaped_slug = file_name_for(slug);
    const std::string escaped_version = file_name_for(version);
    std::error_code error;
    for (fs::directory_iterator entry(downloads_folder(locations), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = path_to_text(entry->path().filename());
        const auto stem = download_stem(name);
        if (stem && other_version_of(*stem, escaped_slug, escaped_version))
            (void)disk.remove(entry->path()); // a file left stays harmless: it is never taken up
    }
}

std::expected<void, std::string> keep_whole_download(Disk& disk, const DownloadFiles& files) {
    auto renamed = disk.rename(files.part, files.archive);
    if (!renamed)
        return renamed;
    (void)disk.remove(files.validator); // a stray one only names a download that is no more
    return {};
}

void discard_download(Disk& disk, const DownloadFiles& files) {
    for (const fs::path& path : {files.part, files.validator, files.archive})
        (void)disk.remove(path);
}

} // namespace varn
