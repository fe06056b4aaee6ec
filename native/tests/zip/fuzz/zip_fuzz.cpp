// libFuzzer target: opens the input as an archive and extracts it into a sandbox folder, then
// checks that nothing landed outside the target and that every link created stays inside. It also
// follows the input as if it were arriving, and checks that every entry content decoded on the way
// whose identity the central directory confirms is exactly the content the extraction wrote.

#include "zip/central_directory.h"
#include "zip/content_ahead.h"
#include "zip/zip_archive.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace {

// Archives that declare more content than this are only opened: writing them would measure the
// disk, not the reader.
constexpr std::uint64_t max_extracted = std::uint64_t{64} << 20;

struct Sandbox {
    Sandbox() {
        std::error_code error;
        root = fs::temp_directory_path(error) / ("varn-zip-fuzz-" + std::to_string(getpid()));
        fs::remove_all(root, error);
        fs::create_directories(root, error);
        target = root / "target";
    }
    ~Sandbox() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
    fs::path target;
};

bool is_inside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void check_contained(const Sandbox& sandbox) {
    std::error_code error;
    const fs::path target = fs::canonical(sandbox.target, error);
    for (auto it = fs::recursive_directory_iterator(sandbox.root, error); !error && it != fs::end(it);
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path != sandbox.target && !is_inside(path, sandbox.target)) {
            __builtin_trap(); // something was written beside the target
        }
        if (it->is_symlink(error) && !is_inside(fs::weakly_canonical(path, error), target)) {
            __builtin_trap(); // a link leads out of the target
        }
    }
}

// Each entry's content by identity, as its observers saw it; only finished ones are kept.
struct Contents {
    class Observer final : public varn::zip::FileContentObserver {
      public:
        Observer(Contents& owner, const varn::zip::EntryIdentity& entry) : m_owner(owner), m_entry(entry) {}
        void update(std::span<const std::uint8_t> bytes) override {
            m_seen.append(bytes.begin(), bytes.end());
        }
        void finish() override {
            const std::lock_guard guard(m_owner.mutex);
            m_owner.finished[m_entry] = m_seen;
        }

      private:
        Contents& m_owner;
        varn::zip::EntryIdentity m_entry;
        std::string m_seen;
    };
    std::unique_ptr<varn::zip::FileContentObserver> observe(const varn::zip::EntryIdentity& entry) {
        return std::make_unique<Observer>(*this, entry);
    }
    std::mutex mutex;
    std::map<varn::zip::EntryIdentity, std::string> finished;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto entries = varn::zip::read_central_directory(bytes);
    // Half the inputs are extracted with a reader of the same bytes, as the installer extracts a
    // download: the stored content and the deflate and Zstandard input then come through it.
    varn::zip::ArchiveReader reader;
    if (size % 2 == 1) {
        reader = [bytes](std::uint64_t offset,
                         std::span<std::uint8_t> into) -> std::expected<void, std::string> {
            if (offset > bytes.size() || into.size() > bytes.size() - offset)
                __builtin_trap(); // a read outside the archive
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
            return {};
        };
    }
    auto archive = varn::zip::ZipArchive::open(bytes, reader);
    if (entries.has_value() != archive.has_value()) {
        __builtin_trap();
    }
    if (!archive) {
        return 0;
    }
    std::uint64_t declared = 0;
    for (const auto& entry : *entries) {
        declared += entry.uncompressed_size;
        if (entry.uncompressed_size > max_extracted || declared > max_extracted) {
            return 0;
        }
    }
    Contents ahead_contents;
    {
        varn::zip::ContentAhead ahead([&](const auto& entry) { return ahead_contents.observe(entry); },
                                      varn::zip::ReadAheadLimits{.queue_bytes = std::size_t{64} << 20});
        for (std::size_t offset = 0; offset < size; offset += 5) {
            ahead.feed(bytes.subspan(offset, std::min<std::size_t>(5, size - offset)));
        }
        ahead.finish();
    }
    Contents written;
    varn::zip::ExtractionWatch watch;
    watch.observe_file = [&](const std::string&, const auto& entry) { return written.observe(entry); };
    const bool extracted = archive->extract_to(sandbox.target, watch).has_value();
    check_contained(sandbox);
    if (extracted) {
        for (const auto& [entry, content] : ahead_contents.finished) {
            const auto found = written.finished.find(entry);
            if (found != written.finished.end() && found->second != content) {
                __builtin_trap(); // content decoded on arrival differs from what was extracted
            }
        }
    }
    std::error_code error;
    fs::remove_all(sandbox.target, error);
    return 0;
}
