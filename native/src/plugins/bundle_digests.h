#pragma once

#include "plugins/install_record.h"
#include "zip/content_ahead.h"
#include "zip/zip_archive.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varn {

/// The path of `path` below `folder` with "/" between the parts, as an install record writes it.
[[nodiscard]] std::string relative_text(const std::filesystem::path& folder,
                                        const std::filesystem::path& path);

/// The size and SHA-256 of one entry's content.
struct ContentDigest {
    std::uint64_t size = 0;
    std::string sha256;
};

/// Content digests by the identity of the archive entry they were worked out from.
using ArrivedDigests = std::map<zip::EntryIdentity, ContentDigest>;

/// Collects the digests of the entries a `zip::ContentAhead` decodes while the archive arrives.
class ArrivingDigests {
  public:
    /// The `zip::ContentAhead` observer factory; valid while this object lives.
    [[nodiscard]] zip::ContentAhead::ObserverFactory observer();

    /// What was collected; call it once the `zip::ContentAhead` has finished.
    [[nodiscard]] ArrivedDigests take();

  private:
    class Observer;
    std::mutex m_mutex;
    ArrivedDigests m_digests;
};

/// Collects the size and SHA-256 of every file an extraction writes, as they are written; a file
/// whose entry's digest arrived already is not hashed again.
class ExtractedDigests {
  public:
    explicit ExtractedDigests(ArrivedDigests arrived = {}) : m_arrived(std::move(arrived)) {}

    /// The extraction watch's `observe_file`; the digests stay valid while this object lives.
    [[nodiscard]] std::function<std::unique_ptr<zip::FileContentObserver>(const std::string&,
                                                                          const zip::EntryIdentity&)>
    observer();

    /// The files below `prefix` (a path below the extraction target, "/" between the parts), by
    /// their path below it, in ascending order.
    [[nodiscard]] std::vector<RecordedFile> below(const std::string& prefix) const;

  private:
    class Observer;
    class KnownObserver;
    const ArrivedDigests m_arrived;
    mutable std::mutex m_mutex;
    std::vector<RecordedFile> m_files;
};

/// Every file below `bundle` (links are not followed and not listed) with its size and SHA-256,
/// in ascending order of path. The error is the I/O error's text.
[[nodiscard]] std::expected<std::vector<RecordedFile>, std::string>
hash_tree(const std::filesystem::path& bundle);

} // namespace varn
