#pragma once

#include "plugins/digest.h"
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
    /// When only the first `size` bytes of the content were seen (`sha256` is then empty): their
    /// hash so far, which the extraction goes on from instead of hashing them again.
    std::shared_ptr<const Sha256> beginning = {};
};

/// Content digests by the identity of the archive entry they were worked out from.
using ArrivedDigests = std::map<zip::EntryIdentity, ContentDigest>;

/// Collects the digests of the entries a `zip::ContentAhead` decodes while the archive arrives,
/// within a fixed amount of memory: past it, the following stops. An entry cut short leaves the
/// hash of its beginning.
class ArrivingDigests {
  public:
    /// The most the digests kept may take.
    static constexpr std::size_t memory_cap = std::size_t{4} << 20;

    /// The `zip::ContentAhead` observer factory; valid while this object lives. It answers no
    /// observer once another digest would pass `memory_cap`.
    [[nodiscard]] zip::ContentAhead::ObserverFactory observer();

    /// What was collected; call it once the `zip::ContentAhead` has finished.
    [[nodiscard]] ArrivedDigests take();

  private:
    class Observer;
    std::mutex m_mutex;
    ArrivedDigests m_digests;
    std::size_t m_charged = 0; ///< for every digest begun, kept or not
};

/// Collects the size and SHA-256 of every file an extraction writes, as they are written; a file
/// whose entry's digest arrived already is not hashed again, nor the beginning that arrived of one.
class ExtractedDigests {
  public:
    ExtractedDigests() = default;
    /// `arrived` is looked up where it is, not copied: it must outlive this object.
    explicit ExtractedDigests(const ArrivedDigests& arrived) : m_arrived(&arrived) {}
    explicit ExtractedDigests(ArrivedDigests&&) = delete;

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
    static inline const ArrivedDigests none;
    const ArrivedDigests* m_arrived = &none;
    mutable std::mutex m_mutex;
    std::vector<RecordedFile> m_files;
};

/// Every file below `bundle` (links are not followed and not listed) with its size and SHA-256,
/// in ascending order of path. The error is the I/O error's text.
[[nodiscard]] std::expected<std::vector<RecordedFile>, std::string>
hash_tree(const std::filesystem::path& bundle);

} // namespace varn
