// libFuzzer target: opens the input as an archive and extracts it into a sandbox folder, then
// checks that nothing landed outside the target and that every link created stays inside.

#include "zip/central_directory.h"
#include "zip/zip_archive.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto entries = varn::zip::read_central_directory(bytes);
    auto archive = varn::zip::ZipArchive::open(bytes);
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
    static_cast<void>(archive->extract_to(sandbox.target));
    check_contained(sandbox);
    std::error_code error;
    fs::remove_all(sandbox.target, error);
    return 0;
}
