#include "plugins/bundle_digests.h"

#include "platform/system_text.h"
#include "plugins/digest.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

namespace fs = std::filesystem;

namespace varn {

std::string relative_text(const fs::path& folder, const fs::path& path) {
    std::string text;
    for (const fs::path& part : path.lexically_relative(folder)) {
        if (!text.empty())
            text += '/';
        text += path_to_text(part);
    }
    return text;
}

namespace {

// Works out a content's size and SHA-256 from the pieces it is shown, or from where the hash of
// its first `skip` bytes left off: those are shown again but hashed no more.
class HashingObserver : public zip::FileContentObserver {
  public:
    HashingObserver() = default;
    HashingObserver(const Sha256& beginning, std::uint64_t skip) : m_digest(beginning), m_skip(skip) {}

    void update(std::span<const std::uint8_t> bytes) override {
        m_size += bytes.size();
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, bytes.size()));
        m_skip -= skipped;
        m_digest.update(bytes.subspan(skipped));
    }

  protected:
    ContentDigest digest() { return {m_size, m_digest.hex()}; }
    /// The hash of what was shown so far, for another to go on from.
    ContentDigest beginning() const { return {m_size, {}, std::make_shared<const Sha256>(m_digest)}; }

  private:
    Sha256 m_digest;
    std::uint64_t m_skip = 0;
    std::uint64_t m_size = 0;
};

} // namespace

class ArrivingDigests::Observer final : public HashingObserver {
  public:
    Observer(ArrivingDigests& owner, const zip::EntryIdentity& entry) : m_owner(owner), m_entry(entry) {}

    void finish() override { keep(digest()); }

    // Only the entry being decoded when the following stops is cut short, so one beginning at
    // most is kept beside the digests: its hash's state is no more than a few hundred bytes.
    void cut_short() override {
        ContentDigest content = beginning();
        if (content.size > 0)
            keep(std::move(content));
    }

  private:
    void keep(ContentDigest content) {
        const std::lock_guard guard(m_owner.m_mutex);
        m_owner.m_digests.insert_or_assign(m_entry, std::move(content));
    }

    ArrivingDigests& m_owner;
    zip::EntryIdentity m_entry;
};

namespace {

// What one digest kept costs: its map node (the value and the tree's links) and the block of its
// text, each with the allocator's bookkeeping.
constexpr std::size_t digest_footprint = sizeof(ArrivedDigests::value_type) + 4 * sizeof(void*) + 80 + 2 * 16;

} // namespace

zip::ContentAhead::ObserverFactory ArrivingDigests::observer() {
    return [this](const zip::EntryIdentity& entry) -> std::unique_ptr<zip::FileContentObserver> {
        {
            const std::lock_guard guard(m_mutex);
            if (m_charged + digest_footprint > memory_cap)
                return nullptr;
            m_charged += digest_footprint;
        }
        return std::make_unique<Observer>(*this, entry);
    };
}

ArrivedDigests ArrivingDigests::take() {
    const std::lock_guard guard(m_mutex);
    return std::exchange(m_digests, {});
}

class ExtractedDigests::Observer final : public HashingObserver {
  public:
    Observer(ExtractedDigests& owner, std::string path) : m_owner(owner), m_path(std::move(path)) {}
    /// Goes on from the hash of the content's beginning that arrived.
    Observer(ExtractedDigests& owner, std::string path, const ContentDigest& beginning)
        : HashingObserver(*beginning.beginning, beginning.size), m_owner(owner), m_path(std::move(path)) {}

    void finish() override {
        const ContentDigest content = digest();
        const std::lock_guard guard(m_owner.m_mutex);
        m_owner.m_files.push_back({std::move(m_path), content.size, content.sha256});
    }

  private:
    ExtractedDigests& m_owner;
    std::string m_path;
};

// A file whose digest arrived with the archive: it is only written down once the file is.
class ExtractedDigests::KnownObserver final : public zip::FileContentObserver {
  public:
    KnownObserver(ExtractedDigests& owner, std::string path, const ContentDigest& content)
        : m_owner(owner), m_path(std::move(path)), m_content(content) {}

    bool wants_content() const override { return false; }
    void update(std::span<const std::uint8_t>) override {}

    void finish() override {
        const std::lock_guard guard(m_owner.m_mutex);
        m_owner.m_files.push_back({std::move(m_path), m_content.size, m_content.sha256});
    }

  private:
    ExtractedDigests& m_owner;
    std::string m_path;
    const ContentDigest& m_content;
};

std::function<std::unique_ptr<zip::FileContentObserver>(const std::string&, const zip::EntryIdentity&)>
ExtractedDigests::observer() {
    return [this](const std::string& path,
                  const zip::EntryIdentity& entry) -> std::unique_ptr<zip::FileContentObserver> {
        const auto known = m_arrived->find(entry);
        if (known == m_arrived->end())
            return std::make_unique<Observer>(*this, path);
        if (known->second.beginning)
            return std::make_unique<Observer>(*this, path, known->second);
        return std::make_unique<KnownObserver>(*this, path, known->second);
    };
}

std::vector<RecordedFile> ExtractedDigests::below(const std::string& prefix) const {
    std::vector<RecordedFile> files;
    const std::string start = prefix + "/";
    {
        const std::lock_guard guard(m_mutex);
        for (const RecordedFile& file : m_files) {
            if (file.path.starts_with(start))
                files.push_back({file.path.substr(start.size()), file.size, file.sha256});
        }
    }
    std::ranges::sort(files, {}, &RecordedFile::path);
    return files;
}

std::expected<std::vector<RecordedFile>, std::string> hash_tree(const fs::path& bundle) {
    std::vector<RecordedFile> files;
    std::error_code error;
    std::vector<char> buffer(1 << 20);
    for (fs::recursive_directory_iterator entry(bundle, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error) || entry->is_symlink(error))
            continue;
        errno = 0;
        std::ifstream in(entry->path(), std::ios::binary);
        if (!in) {
            const int opened = errno;
            // A file deleted since the listing is not there: the comparison counts it as missing.
            std::error_code gone;
            if (!fs::exists(fs::symlink_status(entry->path(), gone)))
                continue;
            return std::unexpected(stream_error_text(opened));
        }
        Sha256 digest;
        std::uint64_t size = 0;
        while (in) {
            errno = 0;
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            digest.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
            size += got;
        }
        if (in.bad())
            return std::unexpected(stream_error_text(errno));
        files.push_back({relative_text(bundle, entry->path()), size, digest.hex()});
    }
    if (error)
        return std::unexpected(io_error_text(error));
    std::ranges::sort(files, {}, &RecordedFile::path);
    return files;
}

} // namespace varn
