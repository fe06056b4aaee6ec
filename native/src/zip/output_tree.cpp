#include "zip/output_tree.h"

#include "base/utf8.h"
#include "platform/system_text.h"
#include "zip/entry_decoder.h"
#include "zip/entry_name.h"
#include "zip/pipelined_observer.h"

#include <cerrno>
#include <fstream>

namespace varn::zip {

namespace {

// Files from this size on are observed on a thread of their own: below it, a thread's start
// costs more than it saves.
constexpr std::uint64_t pipelined_file_size = std::uint64_t{4} << 20;

std::string through_link_text(const ZipEntry& entry, const RelativePath& link) {
    return "The entry " + quoted_name(entry) + " would be written through the symbolic link \"" +
           joined(link) + "\".";
}

class FileSink : public OutputSink {
  public:
    FileSink(std::ofstream& file, ExtractionTracker* tracker, FileContentObserver* observer)
        : m_file(file), m_tracker(tracker), m_observer(observer) {}

    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        errno = 0;
        m_file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!m_file) {
            return std::unexpected(stream_error_text(errno));
        }
        if (m_observer != nullptr) {
            m_observer->update(bytes);
        }
        if (m_tracker != nullptr && !m_tracker->add_written(bytes.size())) {
            return std::unexpected(extraction_stopped_text);
        }
        return {};
    }

  private:
    std::ofstream& m_file;
    ExtractionTracker* m_tracker;
    FileContentObserver* m_observer;
};

} // namespace

bool ExtractionTracker::add_written(std::uint64_t count) {
    if (m_watch.on_progress) {
        const std::lock_guard guard(m_mutex);
        m_written += count;
        m_watch.on_progress(m_written, m_total);
    }
    return !(m_watch.stop_requested && m_watch.stop_requested());
}

std::unique_ptr<FileContentObserver> ExtractionTracker::observe_file(const RelativePath& path,
                                                                     const ZipEntry& entry) const {
    if (!m_watch.observe_file)
        return nullptr;
    return m_watch.observe_file(joined(path), entry.identity());
}

std::filesystem::path OutputTree::native(const RelativePath& path) const {
    std::filesystem::path result = m_target;
    for (const std::string& component : path) {
        result /= path_from_utf8(component);
    }
    return result;
}

std::expected<bool, std::string> OutputTree::is_link(const std::filesystem::path& path) const {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return std::unexpected(io_error_text(error));
    }
    return status.type() == std::filesystem::file_type::symlink;
}

std::expected<void, std::string> OutputTree::create_target() const {
    std::error_code error;
    std::filesystem::create_directories(m_target, error);
    if (error) {
        return std::unexpected(io_error_text(error));
    }
    return {};
}

std::expected<void, std::string> OutputTree::create_folder(const RelativePath& path,
                                                           const ZipEntry& entry) const {
    const std::filesystem::path folder = native(path);
    const auto link = is_link(folder);
    if (!link) {
        return std::unexpected(link.error());
    }
    if (*link) {
        return std::unexpected(through_link_text(entry, path));
    }
    std::error_code error;
    if (!std::filesystem::create_directory(folder, error) && !error &&
        !std::filesystem::is_directory(folder, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        return std::unexpected(io_error_text(error));
    }
    return {};
}

std::expected<void, std::string> OutputTree::write_file(const RelativePath& path, const ZipEntry& entry,
                                                        SpareThreads& spare) const {
    const std::filesystem::path file_path = native(path);
    const auto link = is_link(file_path);
    if (!link) {
        return std::unexpected(link.error());
    }
    if (*link) {
        return std::unexpected(through_link_text(entry, path));
    }
    std::ofstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0); // the decoders hand over large pieces already
    errno = 0;
    file.open(file_path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return std::unexpected(stream_error_text(errno));
    }
    // `watched` outlives the wrapper that may feed it from another thread.
    const std::unique_ptr<FileContentObserver> watched =
        m_tracker ? m_tracker->observe_file(path, entry) : nullptr;
    const bool feed = watched && watched->wants_content();
    std::unique_ptr<PipelinedObserver> pipelined;
    if (feed && entry.uncompressed_size >= pipelined_file_size) {
        pipelined = std::make_unique<PipelinedObserver>(*watched);
    }
    FileContentObserver* const observer = pipelined ? pipelined.get() : watched.get();
    FileSink sink(file, m_tracker, feed ? observer : nullptr);
    auto written = decode_entry(entry, sink, &spare);
    if (written) {
        errno = 0;
        file.close();
        if (!file) {
            written = std::unexpected(stream_error_text(errno));
        }
    }
    if (written && observer) {
        observer->finish();
    }
    if (!written) {
        file.close();
        std::error_code ignored;
        std::filesystem::remove(file_path, ignored);
    }
    return written;
}

std::expected<void, std::string> OutputTree::create_link(const RelativePath& path,
                                                         const std::string& destination,
                                                         const ZipEntry& entry) const {
    // Links already on disk (made by earlier entries, or there before) are followed as the
    // system would follow them; one that cannot be read counts as leading outside.
    const LinkLookup on_disk = [this](const RelativePath& prefix) -> std::optional<std::string> {
        const std::filesystem::path place = native(prefix);
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(place, error))) {
            return std::nullopt;
        }
        const std::u8string text = std::filesystem::read_symlink(place, error).generic_u8string();
        return error ? std::string("/") : std::string(text.begin(), text.end());
    };
    if (auto resolved = link_destination(entry, path, destination, on_disk); !resolved) {
        return std::unexpected(resolved.error());
    }
    std::error_code error;
    std::filesystem::create_symlink(path_from_utf8(destination), native(path), error);
    if (error) {
        return std::unexpected(io_error_text(error));
    }
    return {};
}

} // namespace varn::zip
