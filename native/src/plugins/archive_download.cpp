// Where a download is written, and what becomes of its files.

#include "plugins/archive_download.h"

#include "base/json.h"
#include "platform/system_text.h"
#include "plugins/install_record.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace varn {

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
    return part;
}

std::expected<void, std::string> PartFile::write(std::span<const std::uint8_t> bytes) {
    errno = 0;
    m_stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!m_stream)
        return std::unexpected(stream_error_text(errno));
    m_size += bytes.size();
    return {};
}

std::expected<void, std::string> PartFile::keep_validator(Disk& disk, const BodyHead& head) const {
    if (head.etag.empty() && head.last_modified.empty())
        return disk.remove(m_files.validator);
    const Json validator{{"etag", head.etag}, {"last_modified", head.last_modified}};
    return disk.write_file(m_files.validator, validator.dump(2));
}

std::expected<void, std::string> PartFile::close() {
    errno = 0;
    m_stream.close();
    if (!m_stream)
        return std::unexpected(stream_error_text(errno));
    return {};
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
