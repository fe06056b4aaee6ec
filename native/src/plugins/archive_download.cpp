// Where a download is written, and what becomes of its files.

#include "plugins/archive_download.h"

#include "base/json.h"
#include "platform/system_text.h"
#include "plugins/install_record.h"

#include <cerrno>

namespace fs = std::filesystem;

namespace varn {

namespace {

// The connection hands the bytes over in pieces of 16 KiB; the file system charges each write
// more than its copy, so the pieces are gathered into blocks first. Blocks of 2 MiB that end on
// the file's own 2 MiB boundaries also let the system keep the file in its cache as large pages
// where it can, which the extraction's map then reads a large page at a time: one fault and one
// TLB entry for every 2 MiB, and here a read of the archive about ten times as fast.
constexpr std::size_t write_block = std::size_t{2} << 20;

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
    part.m_pending.reserve(write_block);
    return part;
}

std::expected<void, std::string> PartFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t take =
            std::min(write_block - static_cast<std::size_t>(m_size % write_block), bytes.size());
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        m_size += take;
        bytes = bytes.subspan(take);
        if (m_size % write_block == 0) {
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
