// Extraction speed and memory of the ZIP reader against unzip, bsdtar and 7-Zip, on the same archives,
// to the same kind of folder, in one run. Prints figures; asserts nothing.
//
//   zip_bench compare [--runs N] <archive>...   time ours and the others, print the table
//   zip_bench extract <archive> <folder>        one extraction as the installer does it
//   zip_bench pack <method> <archive> <folder>  pack a folder (for methods no tool here writes)

#include "platform/mapped_file.h"
#include "plugins/archive_download.h"
#include "plugins/page_releaser.h"
#include "zip/central_directory.h"
#include "zip/zip_archive.h"
#include "zip_writer.h"

#include "whole_file.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// One extraction as the installer runs it once the download is checked: the archive's file mapped,
// its pages let go as the extraction goes (PageReleaser), so that the peak memory is what the
// install holds whatever the archive's size, and read with plain reads where it is gone through once. Timed
// from the map, as the tools are timed from their start; the file is in the page cache, as a download just
// written is.
int extract(const fs::path& archive_path, const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    auto mapped = varn::MappedFile::open(archive_path);
    if (!mapped) {
        std::cerr << mapped.error() << '\n';
        return 1;
    }
    auto archive = varn::zip::ZipArchive::open(
        mapped->bytes(),
        [&mapped](std::uint64_t offset, std::span<std::uint8_t> into) { return mapped->read(offset, into); });
    mapped->release_pages();
    if (!archive) {
        std::cerr << archive.error() << '\n';
        return 1;
    }
    std::optional<varn::PageReleaser> releaser(std::in_place, [&mapped] { mapped->release_pages(); });
    varn::zip::ExtractionWatch watch;
    watch.on_progress = [&releaser](std::uint64_t written, std::uint64_t) { releaser->written(written); };
    auto extracted = archive->extract_to(folder, watch);
    releaser.reset();
    if (!extracted) {
        std::cerr << extracted.error() << '\n';
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peak of this process alone: the wait4 figure would include the parent's own peak,
    // which a spawned child inherits.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            std::cout << std::stol(line.substr(6)) << ' ' << seconds << '\n';
        }
    }
    return 0;
}

int pack(std::uint16_t method, const fs::path& archive_path, const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.push_back(item.path());
        }
    }
    std::ranges::sort(files);
    varn::zip::testing::ZipWriter writer;
    for (const fs::path& file : files) {
        const auto bytes = read_whole(file);
        writer.add(file.lexically_relative(folder).generic_string(), std::string(bytes.begin(), bytes.end()),
                   method);
    }
    const auto archive = writer.finish();
    std::ofstream(archive_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    return 0;
}

struct Run {
    double seconds = 0;
    long peak_rss_kb = 0;     // as the program printed it on its output, if it did
    double inner_seconds = 0; // the time the program printed after its peak, if it did
    bool ok = false;
};

// Starts a program, waits for it and reports its wall time and what it printed as its peak
// resident memory.
Run timed(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int output[2];
    if (pipe(output) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    Run run;
    const bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    close(output[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    if (spawned) {
        int status = 0;
        waitpid(child, &status, 0);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        char* rest = nullptr;
        run.peak_rss_kb = std::strtol(printed.c_str(), &rest, 10);
        run.inner_seconds = std::strtod(rest, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

std::string method_name(std::uint16_t method) {
    switch (method) {
    case 0:
        return "stored";
    case 8:
        return "deflate";
    case 9:
        return "deflate64";
    case 12:
        return "bzip2";
    case 14:
        return "LZMA";
    case 93:
        return "Zstandard";
    case 95:
        return "XZ";
    default:
        return "method " + std::to_string(method);
    }
}

// The method of the archive's largest entry, which dominates its extraction time.
std::string archive_method(const std::vector<std::uint8_t>& bytes) {
    const auto entries = varn::zip::read_central_directory(bytes);
    if (!entries || entries->empty()) {
        return "?";
    }
    const auto largest = std::ranges::max_element(*entries, {}, &varn::zip::ZipEntry::uncompressed_size);
    return method_name(largest->method);
}

// Another program that extracts a whole archive into a folder.
struct Tool {
    std::string name;
    std::vector<std::string> (*command)(const fs::path& archive, const fs::path& folder);
};

const Tool tools[] = {
    {"unzip",
     [](const fs::path& archive, const fs::path& folder) -> std::vector<std::string> {
         return {"unzip", "-q", "-o", archive.string(), "-d", folder.string()};
     }},
    {"bsdtar",
     [](const fs::path& archive, const fs::path& folder) -> std::vector<std::string> {
         return {"bsdtar", "-x", "-f", archive.string(), "-C", folder.string()};
     }},
    {"7z",
     [](const fs::path& archive, const fs::path& folder) -> std::vector<std::string> {
         return {"7z", "x", "-y", "-bd", "-o" + folder.string(), archive.string()};
     }},
};

struct Row {
    std::string name;
    std::string method;
    double archive_mb = 0;
    std::optional<double> ours;
    std::vector<std::optional<double>> theirs; // in the order of `tools`; nothing where one fails
    double our_rss_mib = 0;
};

// Writes `bytes` to `path` as the installer's download writes an archive, in the blocks of
// `PartFile` that end on the file's own block boundaries.
void write_as_downloaded(const std::vector<std::uint8_t>& bytes, const fs::path& path) {
    constexpr std::size_t block = varn::download_write_block;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t offset = 0; offset < bytes.size(); offset += block) {
        file.write(reinterpret_cast<const char*>(bytes.data() + offset),
                   static_cast<std::streamsize>(std::min(block, bytes.size() - offset)));
    }
}

// Runs ours and each tool one after the other on the archive, `runs` times, so that a slow spell
// of a shared machine falls on all of them alike; all read one copy of it, written as a download is.
Row measure(const fs::path& self, const fs::path& original, int runs, const fs::path& scratch) {
    const auto bytes = read_whole(original);
    const fs::path archive = scratch / original.filename();
    write_as_downloaded(bytes, archive);
    Row row{original.filename().string(),
            archive_method(bytes),
            static_cast<double>(bytes.size()) / 1e6,
            {},
            {},
            0};
    std::vector<double> ours;
    bool ours_ok = true;
    std::vector<std::vector<double>> theirs(std::size(tools));
    std::vector<bool> theirs_ok(std::size(tools), true);
    const fs::path out = scratch / "out";
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(out);
        const Run mine = timed({self.string(), "extract", archive.string(), out.string()});
        ours_ok = ours_ok && mine.ok;
        ours.push_back(mine.inner_seconds);
        row.our_rss_mib = std::max(row.our_rss_mib, static_cast<double>(mine.peak_rss_kb) / 1024.0);
        for (std::size_t t = 0; t < std::size(tools); ++t) {
            fs::remove_all(out);
            fs::create_directories(out);
            const Run run = timed(tools[t].command(archive, out));
            theirs_ok[t] = theirs_ok[t] && run.ok;
            theirs[t].push_back(run.seconds);
        }
    }
    fs::remove_all(out);
    fs::remove(archive);
    if (ours_ok) {
        row.ours = median(ours);
    }
    for (std::size_t t = 0; t < std::size(tools); ++t) {
        row.theirs.push_back(theirs_ok[t] ? std::optional(median(theirs[t])) : std::nullopt);
    }
    return row;
}

std::string seconds_text(const std::optional<double>& value) {
    char text[32];
    std::snprintf(text, sizeof text, value ? "%.2f" : "fails", value.value_or(0));
    return text;
}

// What an install may hold, whatever the archive's size (the install benchmark's large table).
constexpr double rss_budget_mib = 160;

void print(const std::vector<Row>& rows, int runs) {
    std::printf(
        "Extraction of the whole archive, median of %d alternating runs (seconds), from a copy of it\n"
        "written as the installer's download writes one. Ours read as the installer reads a download, to\n"
        "the files on disk; the tools as whole programs reading it from the page cache. ours/tool below 1\n"
        "means ours is faster. Peak RSS of ours (MiB) against the %.0f MiB an install may hold whatever the\n"
        "archive's size.\n\n",
        runs, rss_budget_mib);
    std::printf("%-16s %-10s %8s %7s", "archive", "method", "size MB", "ours");
    for (const Tool& tool : tools) {
        std::printf(" %7s", tool.name.c_str());
    }
    for (const Tool& tool : tools) {
        std::printf(" %11s", ("ours/" + tool.name).c_str());
    }
    std::printf(" %7s %7s\n", "RSS MiB", "budget");
    for (const Row& row : rows) {
        std::printf("%-16s %-10s %8.1f %7s", row.name.c_str(), row.method.c_str(), row.archive_mb,
                    seconds_text(row.ours).c_str());
        for (const auto& theirs : row.theirs) {
            std::printf(" %7s", seconds_text(theirs).c_str());
        }
        for (const auto& theirs : row.theirs) {
            char ratio[32] = "-";
            if (row.ours && theirs) {
                std::snprintf(ratio, sizeof ratio, "%.2fx", *row.ours / *theirs);
            }
            std::printf(" %11s", ratio);
        }
        std::printf(" %7.1f %7.0f %s\n", row.our_rss_mib, rss_budget_mib,
                    row.our_rss_mib <= rss_budget_mib ? "ok" : "OVER");
    }
}

int compare(int argc, char** argv) {
    int runs = 5;
    std::vector<fs::path> archives;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else {
            archives.emplace_back(argument);
        }
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path scratch = fs::temp_directory_path() / ("zip-bench-" + std::to_string(getpid()));
    const char* scratch_env = std::getenv("ZIP_BENCH_SCRATCH");
    const fs::path folder = scratch_env != nullptr ? fs::path(scratch_env) : scratch;
    std::vector<Row> rows;
    for (const fs::path& archive : archives) {
        rows.push_back(measure(self, archive, runs, folder));
        std::fprintf(stderr, "measured %s\n", archive.filename().string().c_str());
    }
    print(rows, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "extract" && argc == 4) {
        return extract(argv[2], argv[3]);
    }
    if (command == "pack" && argc == 5) {
        return pack(static_cast<std::uint16_t>(std::stoi(argv[2])), argv[3], argv[4]);
    }
    if (command == "compare" && argc > 2) {
        return compare(argc, argv);
    }
    std::cerr << "usage: zip_bench compare [--runs N] <archive>... | extract <archive> <folder> |"
                 " pack <method> <archive> <folder>\n";
    return 2;
}
