#pragma once

#include "platform/disk.h"
#include "service/command_context.h"
#include "service/hub_client.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

/// The files of one build's archive in the local data folder's "Downloads" folder, named
/// "SLUG-VERSION" (each written with `file_name_for`).
struct DownloadFiles {
    /// The archive while it arrives.
    std::filesystem::path part;
    /// Beside it, the validator of the response it comes from, JSON: {etag, last_modified}.
    std::filesystem::path validator;
    /// The archive once it arrived whole and its digest matched, until its install ends.
    std::filesystem::path archive;
};

/// The local data folder's "Downloads" folder.
[[nodiscard]] std::filesystem::path downloads_folder(const Locations& locations);

[[nodiscard]] DownloadFiles download_files(const Locations& locations, std::string_view slug,
                                           std::string_view version);

/// The blocks in which `PartFile` writes: the connection hands the bytes over in pieces of 16 KiB,
/// and the file system charges each write more than its copy. Each block ends on the file's own
/// 1 MiB boundaries, so the cache holds the archive in large pieces that the extraction's map reads
/// with few faults. Not 2 MiB: pages of that size come from memory that has lain free a while, which
/// a virtual machine's host may have taken back; writing into it then cost the benchmark's stored
/// download 1.0 s instead of 0.35 when the install did not follow another at once.
inline constexpr std::size_t download_write_block = std::size_t{1} << 20;

/// Writes an archive to its `.part` file as it arrives. It may start past the beginning, on what
/// an earlier download left there, so that a download can be taken up again where it broke off.
class PartFile {
  public:
    /// Opens `files.part` to write from `offset` on: the bytes before it stay, any after it go
    /// (0 starts afresh, creating the file). The error is the I/O error's text.
    [[nodiscard]] static std::expected<PartFile, std::string> open(const DownloadFiles& files,
                                                                   std::uint64_t offset);

    /// Appends the bytes; they may wait in a block of at most `download_write_block` until it
    /// fills or `close`.
    [[nodiscard]] std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
    /// Empties the file, to take the archive from its beginning again.
    [[nodiscard]] std::expected<void, std::string> start_over();
    /// Keeps what identifies the response beside the file, so that a request for the rest can ask
    /// for it only while the archive is still the same one (If-Range); nothing when the response
    /// gave no validator.
    [[nodiscard]] std::expected<void, std::string> keep_validator(Disk& disk, const BodyHead& head) const;
    /// Writes out what waits and closes the file.
    [[nodiscard]] std::expected<void, std::string> close();

    /// The file's length so far, the offset it started from included.
    [[nodiscard]] std::uint64_t size() const { return m_size; }

  private:
    PartFile(DownloadFiles files, std::uint64_t offset) : m_files(std::move(files)), m_size(offset) {}

    [[nodiscard]] std::expected<void, std::string> write_pending();

    DownloadFiles m_files;
    std::ofstream m_stream;
    std::vector<std::uint8_t> m_pending;
    std::uint64_t m_size = 0;
};

/// The validator a request for the rest of a response carries in If-Range: its ETag, unless that
/// is weak, else its Last-Modified date; empty when it has neither (or none a header can carry).
[[nodiscard]] std::string range_validator(const BodyHead& head);

/// The validator kept beside `files.part` by `PartFile::keep_validator`, as `range_validator`
/// gives it; empty when none was kept or it does not read as one.
[[nodiscard]] std::string kept_validator(const DownloadFiles& files);

/// Deletes the files that downloads of other versions of `slug` left in the Downloads folder: the
/// catalogue names another version now, so they will not be taken up again. Only names that read
/// back as this slug's alone go ("prism" leaves "prism-eq-2.0.part" to "prism-eq"); best effort.
void discard_other_versions(Disk& disk, const Locations& locations, std::string_view slug,
                            std::string_view version);

/// Renames the closed `.part` to the archive's name and deletes its validator.
[[nodiscard]] std::expected<void, std::string> keep_whole_download(Disk& disk, const DownloadFiles& files);

/// Deletes the archive's files, whichever are there; best effort, as the next download of the same
/// build starts afresh anyway.
void discard_download(Disk& disk, const DownloadFiles& files);

} // namespace varn
