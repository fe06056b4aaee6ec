#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace varn::zip {

/// Sees the content of one extracted file as it is written.
class FileContentObserver {
  public:
    virtual ~FileContentObserver() = default;
    /// False when the observer learnt what it needs elsewhere (see `ContentAhead`): it then gets
    /// no `update`, only the `finish`.
    [[nodiscard]] virtual bool wants_content() const { return true; }
    virtual void update(std::span<const std::uint8_t> bytes) = 0;
    /// Called once the file was written whole and its content checked.
    virtual void finish() = 0;
    /// Called instead of `finish` when the content stops before its end but what was shown so far
    /// is its true beginning (see `ContentAhead`); nothing by default.
    virtual void cut_short() {}
};

/// Which bytes of the archive an entry's content is decoded from, and what its headers say it
/// decodes to. Within one archive, two entries with the same identity have the same content.
struct EntryIdentity {
    std::uint64_t local_header_offset = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    auto operator<=>(const EntryIdentity&) const = default;
};

/// Watches an extraction; every member may be empty.
struct ExtractionWatch {
    /// Told the bytes written so far and the total of every file's size, after each piece that
    /// is written; called from the writing threads, one call at a time.
    std::function<void(std::uint64_t written, std::uint64_t total)> on_progress;
    /// Asked after each piece that is written; answering true stops the extraction, which then
    /// fails with `extraction_stopped_text`.
    std::function<bool()> stop_requested;
    /// Makes an observer for each file that is written, given its path below the target with "/"
    /// between the components and the identity of its entry; called from the writing threads.
    std::function<std::unique_ptr<FileContentObserver>(const std::string& path, const EntryIdentity& entry)>
        observe_file;
};

inline constexpr const char* extraction_stopped_text = "The extraction was stopped.";

/// Copies the archive's bytes from `offset` into `into` (a plain read of the archive's file);
/// called from the writing threads at the same time. Fails with the I/O error's text.
using ArchiveReader =
    std::function<std::expected<void, std::string>(std::uint64_t offset, std::span<std::uint8_t> into)>;

/// A ZIP archive in memory, or in a file mapped into memory. The bytes must outlive the archive.
class ZipArchive {
  public:
    /// Reads the central directory. Fails with the reader's own text when the bytes are not a
    /// readable ZIP archive. With a `reader` for the same bytes, the bytes that the extraction
    /// goes through once from start to end (stored content, the input of the deflate and
    /// Zstandard decoders) are read through it instead: reading a mapped file's page costs more
    /// than copying it on some machines. Headers and the decoders that look around in their data
    /// still read `bytes`.
    [[nodiscard]] static std::expected<ZipArchive, std::string> open(std::span<const std::uint8_t> bytes,
                                                                     ArchiveReader reader = {});

    /// What the extraction writes: the sum of the sizes the central directory gives the files
    /// (saturating), before anything is decoded.
    [[nodiscard]] std::uint64_t unpacked_size() const;

    /// Extracts every entry beneath `target` (created with missing parents), checking each
    /// entry's CRC-32 and size and refusing any entry that would land outside `target`. Entries
    /// written before a failure stay on disk.
    [[nodiscard]] std::expected<void, std::string> extract_to(const std::filesystem::path& target,
                                                              const ExtractionWatch& watch = {}) const;

    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

  private:
    struct Impl;
    explicit ZipArchive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace varn::zip
