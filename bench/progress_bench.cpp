// What watching an install costs: the same install of a large archive (the file work once the
// download is in: digest check, unpack, swap, registry, install record) with no listener and with
// a listener and a cancel flag, as the page and the command line run it; and what the install
// record's per-file digests cost an extraction. Runs alternate. Prints figures; asserts nothing.
//
//   progress_bench [--runs N] <archive>...

#include "plugins/bundle_digests.h"
#include "plugins/digest.h"
#include "plugins/install_progress.h"
#include "plugins/installer.h"
#include "zip/zip_archive.h"

#include "whole_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One install into `locations`, timed; `watched` adds the listener and the cancel flag.
double timed_install(const varn::Locations& locations, const varn::Plugin& plugin,
                     const varn::DownloadedArchive& archive, bool watched, std::atomic<long>& events) {
    varn::ProgressPacer pacer([&events](const varn::InstallProgress&) { ++events; });
    varn::InstallControl control;
    if (watched) {
        control.on_progress = [&pacer](const varn::InstallProgress& progress) { pacer.report(progress); };
        control.cancel = std::make_shared<varn::CancelFlag>();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto installed = varn::install_download(locations, plugin, archive, varn::system_disk(), control);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!installed) {
        std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
        std::exit(1);
    }
    return seconds;
}

// One extraction of `bytes` into `target`, timed; `recorded` works out every file's digest on the
// way, as an install does for its record.
double timed_extraction(std::span<const std::uint8_t> bytes, const fs::path& target, bool recorded) {
    fs::remove_all(target);
    varn::ExtractedDigests digests;
    varn::zip::ExtractionWatch watch;
    if (recorded)
        watch.observe_file = digests.observer();
    const auto start = std::chrono::steady_clock::now();
    auto archive = varn::zip::ZipArchive::open(bytes);
    const auto extracted = archive ? archive->extract_to(target, watch) : std::unexpected(archive.error());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!extracted) {
        std::fprintf(stderr, "extraction failed: %s\n", extracted.error().c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::vector<fs::path> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            archives.emplace_back(argument);
    }
    if (archives.empty()) {
        std::fprintf(stderr, "usage: progress_bench [--runs N] <archive>...\n");
        return 2;
    }
    const fs::path scratch = fs::temp_directory_path() / "varn-progress-bench";
    std::printf("Install of the downloaded archive (unpack, swap, record), median of %d alternating runs\n\n",
                runs);
    std::printf("%-12s %8s %12s %14s %8s %8s\n", "archive", "MiB", "no listener", "with listener", "change",
                "events");
    for (const fs::path& path : archives) {
        const std::vector<std::uint8_t> bytes = read_whole(path);
        const varn::DownloadedArchive archive{bytes, varn::sha256_hex(bytes)};
        const varn::Plugin plugin{"bench", "Bench", "Bench",
                                  varn::Latest{"1.0.0", 0, archive.sha256_hex, "", "", ""}, false};
        fs::remove_all(scratch);
        const varn::Locations locations{"", scratch / "data", scratch / "VST3", scratch / "local"};
        std::vector<double> plain, watched;
        std::atomic<long> events = 0;
        timed_install(locations, plugin, archive, false, events); // warms the disk cache
        for (int run = 0; run < runs; ++run) {
            plain.push_back(timed_install(locations, plugin, archive, false, events));
            watched.push_back(timed_install(locations, plugin, archive, true, events));
        }
        const double without = median(plain);
        const double with = median(watched);
        std::printf("%-12s %8.1f %11.3fs %13.3fs %+7.1f%% %8.0f\n", path.stem().string().c_str(),
                    static_cast<double>(bytes.size()) / (1 << 20), without, with,
                    (with - without) / without * 100, static_cast<double>(events.load()) / runs);
    }

    std::printf("\nExtraction alone, without and with the per-file digests of the install record\n\n");
    std::printf("%-12s %8s %12s %14s %8s\n", "archive", "MiB", "no record", "with record", "change");
    for (const fs::path& path : archives) {
        const std::vector<std::uint8_t> bytes = read_whole(path);
        std::vector<double> plain, recorded;
        timed_extraction(bytes, scratch / "out", false);
        for (int run = 0; run < runs; ++run) {
            plain.push_back(timed_extraction(bytes, scratch / "out", false));
            recorded.push_back(timed_extraction(bytes, scratch / "out", true));
        }
        const double without = median(plain);
        const double with = median(recorded);
        std::printf("%-12s %8.1f %11.3fs %13.3fs %+7.1f%%\n", path.stem().string().c_str(),
                    static_cast<double>(bytes.size()) / (1 << 20), without, with,
                    (with - without) / without * 100);
    }
    fs::remove_all(scratch);
    return 0;
}
