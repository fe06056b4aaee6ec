#pragma once

#include "plugins/install_record.h"
#include "zip/zip_archive.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varn {

/// The path of `path` below `folder` with "/" between the parts, as an install record writes it.
[[nodiscard]] std::string relative_text(const std::filesystem::path& folder,
                                        const std::filesystem::path& path);

/// Collects the size and SHA-256 of every file an extraction writes, as they are written.
class ExtractedDigests {
  public:
    /// The extraction watch's `observe_file`; the digests stay valid while this object lives.
    [[nodiscard]] std::function<std::unique_ptr<zip::FileContentObserver>(const std::string&)> observer();

    /// The files below `prefix` (a path below the extraction target, "/" between the parts), by
    /// their path below it, in ascending order.
    [[nodiscard]] std::vector<RecordedFile> below(const std::string& prefix) const;

  private:
    class Observer;
    mutable std::mutex m_mutex;
    std::vector<RecordedFile> m_files;
};

/// Every file below `bundle` (links are not followed and not listed) with its size and SHA-256,
/// in ascending order of path. The error is the I/O error's text.
[[nodiscard]] std::expected<std::vector<RecordedFile>, std::string>
hash_tree(const std::filesystem::path& bundle);

} // namespace varn
