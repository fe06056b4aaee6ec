#include "zip/zip_archive.h"

#include "zip/central_directory.h"
#include "zip/entry_decoder.h"
#include "zip/entry_name.h"
#include "zip/extraction_plan.h"
#include "zip/output_tree.h"
#include "zip/parallel_jobs.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <thread>

namespace varn::zip {

namespace {

// Two threads already keep a disk busy; more would mostly multiply decoder memory.
constexpr unsigned max_threads = 2;
// Decoders running side by side stay within this; a larger one runs alone. The archive is read
// with plain reads, or through a map whose pages are let go, so the decoders are most of what an
// extraction holds: this lets two entries with 32 MiB dictionaries (LZMA and XZ as 7-Zip packs
// large files) decode on both cores, which halves such an archive's extraction, and keeps an
// install within about 110 MiB. A budget that lets two 64 MiB dictionaries run together would
// pass the 160 MiB an install may hold.
constexpr std::uint64_t decoder_memory_budget = std::uint64_t{72} << 20;

unsigned thread_count() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_threads);
}

// Largest first, so that the long entries start early and the small ones fill the gaps.
std::vector<std::size_t> largest_first(const std::vector<FileJob>& files, std::span<const ZipEntry> entries) {
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, std::ranges::greater{},
                             [&](std::size_t job) { return entries[files[job].entry].uncompressed_size; });
    return order;
}

// Writes the files on the worker threads, the largest first, with as many decoders side by
// side as the memory budget allows.
std::expected<void, std::string> write_files(const OutputTree& tree, const std::vector<FileJob>& files,
                                             std::span<const ZipEntry> entries) {
    const std::vector<std::size_t> order = largest_first(files, entries);
    std::vector<std::uint64_t> memory;
    memory.reserve(files.size());
    for (const FileJob& file : files) {
        memory.push_back(decoder_memory(entries[file.entry]));
    }
    const Job write = [&](std::size_t job, SpareThreads& spare) -> std::expected<void, std::string> {
        const FileJob& file = files[job];
        try {
            return tree.write_file(file.path, entries[file.entry], spare);
        } catch (const std::bad_alloc&) {
            return std::unexpected("There is not enough memory to extract the entry " +
                                   quoted_name(entries[file.entry]) + ".");
        }
    };
    return run_jobs(order, memory, {thread_count(), decoder_memory_budget}, write);
}

} // namespace

struct ZipArchive::Impl {
    std::vector<ZipEntry> entries;
    ArchiveReader reader; // the entries point to it
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

std::expected<ZipArchive, std::string> ZipArchive::open(std::span<const std::uint8_t> bytes,
                                                        ArchiveReader reader) {
    auto entries = read_central_directory(bytes);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    auto impl = std::make_unique<Impl>(Impl{std::move(*entries), std::move(reader)});
    if (impl->reader) {
        for (ZipEntry& entry : impl->entries)
            entry.reader = &impl->reader;
    }
    return ZipArchive(std::move(impl));
}

std::uint64_t ZipArchive::unpacked_size() const {
    std::uint64_t total = 0;
    for (const ZipEntry& entry : m_impl->entries) {
        if (entry.kind == EntryKind::File)
            total =
                entry.uncompressed_size > UINT64_MAX - total ? UINT64_MAX : total + entry.uncompressed_size;
    }
    return total;
}

std::expected<void, std::string> ZipArchive::extract_to(const std::filesystem::path& target,
                                                        const ExtractionWatch& watch) const {
    const std::span<const ZipEntry> entries = m_impl->entries;
    ExtractionTracker tracker(watch);
    const OutputTree tree(target, &tracker);
    if (auto created = tree.create_target(); !created) {
        return created;
    }
    auto plan = plan_extraction(entries);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    std::uint64_t total = 0;
    for (const FileJob& file : plan->files) {
        // Sizes come from the archive; the sum only serves progress, so it saturates.
        const std::uint64_t size = entries[file.entry].uncompressed_size;
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
    }
    tracker.set_total(total);
    for (const FolderJob& folder : plan->folders) {
        if (auto created = tree.create_folder(folder.path, entries[folder.entry]); !created) {
            return created;
        }
    }
    if (auto written = write_files(tree, plan->files, entries); !written) {
        return written;
    }
    for (const LinkJob& link : plan->links) {
        if (auto created = tree.create_link(link.path, link.destination, entries[link.entry]); !created) {
            return created;
        }
    }
    return {};
}

} // namespace varn::zip
