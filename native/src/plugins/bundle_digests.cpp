#include "plugins/bundle_digests.h"

#include "base/system_text.h"
#include "plugins/digest.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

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

class ExtractedDigests::Observer final : public zip::FileContentObserver {
  public:
    Observer(ExtractedDigests& owner, std::string path) : m_owner(owner), m_path(std::move(path)) {}

    void update(std::span<const std::uint8_t> bytes) override {
        m_digest.update(bytes);
        m_size += bytes.size();
    }

    void finish() override {
        RecordedFile file{std::move(m_path), m_size, m_digest.hex()};
        const std::lock_guard guard(m_owner.m_mutex);
        m_owner.m_files.push_back(std::move(file));
    }

  private:
    ExtractedDigests& m_owner;
    std::string m_path;
    Sha256 m_digest;
    std::uint64_t m_size = 0;
};

std::function<std::unique_ptr<zip::FileContentObserver>(const std::string&)> ExtractedDigests::observer() {
    return [this](const std::string& path) { return std::make_unique<Observer>(*this, path); };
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
        if (!in)
            return std::unexpected(stream_error_text(errno));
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
