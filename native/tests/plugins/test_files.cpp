#include "test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace varn::test {

namespace {

std::filesystem::path unique_temp_folder() {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() /
                ("varn-plugins-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
}

} // namespace

TempFolder::TempFolder() : m_path(unique_temp_folder()) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

TempHome::TempHome() {
    m_root = unique_temp_folder();
    std::filesystem::create_directories(m_root / "home");
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::filesystem::path TempHome::vst3_dir() const {
    return m_root / "data" / "Programs" / "Common" / "VST3";
}

std::filesystem::path TempHome::installed_path() const {
    return m_root / "config" / "VARN Hub" / "installed.json";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void write_tree(const std::filesystem::path& root, const Tree& tree) {
    for (const auto& [relative, content] : tree) {
        if (relative.ends_with('/')) {
            std::filesystem::create_directories(root / relative);
        } else {
            write_file(root / relative, content);
        }
    }
}

Tree read_tree(const std::filesystem::path& root) {
    Tree tree;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::string relative = entry->path().lexically_relative(root).generic_string();
        if (entry->is_directory()) {
            if (std::filesystem::is_empty(entry->path()))
                tree[relative + "/"] = "";
        } else {
            tree[relative] = read_file(entry->path());
        }
    }
    return tree;
}

} // namespace varn::test
