#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "zip/entry_path.h"
#include "zip/spare_threads.h"
#include "zip/zip_archive.h"
#include "zip/zip_entry.h"

namespace varn::zip {

/// What an extraction's watch is told, from any of the writing threads.
class ExtractionTracker {
  public:
    explicit ExtractionTracker(const ExtractionWatch& watch) : m_watch(watch) {}

    /// The total that progress is told, known once the extraction is planned.
    void set_total(std::uint64_t total) { m_total = total; }

    /// Counts `count` more bytes written and tells the watch; false when it asks to stop.
    [[nodiscard]] bool add_written(std::uint64_t count);

    /// The watch's observer of the file at `path`, written from `entry`, or none.
    [[nodiscard]] std::unique_ptr<FileContentObserver> observe_file(const RelativePath& path,
                                                                    const ZipEntry& entry) const;

  private:
    const ExtractionWatch& m_watch;
    std::uint64_t m_total = 0;
    std::mutex m_mutex;
    std::uint64_t m_written = 0;
};

/// Writes beneath one target folder, never through a symbolic link: a path component that is a
/// link (whether an earlier entry made it or it was there before) makes the write fail.
/// Failures of the file system read as the system's error text.
class OutputTree {
  public:
    /// `tracker`, when given, is told of every file and every byte of content written.
    explicit OutputTree(std::filesystem::path target, ExtractionTracker* tracker = nullptr)
        : m_target(std::move(target)), m_tracker(tracker) {}

    /// Creates the target folder with any missing parents (links above it are the user's own).
    [[nodiscard]] std::expected<void, std::string> create_target() const;

    /// Creates one folder whose parent was made or checked by an earlier call, for `entry`.
    [[nodiscard]] std::expected<void, std::string> create_folder(const RelativePath& path,
                                                                 const ZipEntry& entry) const;

    /// Writes the entry's decompressed content at `path` (its folder made by `create_folder`),
    /// borrowing decoding helpers from `spare`. A file that fails part way is removed again, so
    /// no incomplete file is left behind.
    [[nodiscard]] std::expected<void, std::string> write_file(const RelativePath& path, const ZipEntry& entry,
                                                              SpareThreads& spare) const;

    /// Creates a symbolic link at `path` pointing to `destination`; refused when the links
    /// already on disk would lead the destination outside the target.
    [[nodiscard]] std::expected<void, std::string>
    create_link(const RelativePath& path, const std::string& destination, const ZipEntry& entry) const;

  private:
    [[nodiscard]] std::filesystem::path native(const RelativePath& path) const;
    [[nodiscard]] std::expected<bool, std::string> is_link(const std::filesystem::path& path) const;

    std::filesystem::path m_target;
    ExtractionTracker* m_tracker;
};

} // namespace varn::zip
