#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace varn::test {

/// A fresh HOME with its own XDG data and config folders for one test, removed afterwards. The
/// VST3 folder and the data folder of the hub then lie inside it.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path vst3_dir() const;
    std::filesystem::path installed_path() const;

  private:
    std::filesystem::path m_root;
};

/// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

/// Writes `bytes` to `path`, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// Files below a folder by their relative path (with "/"), and their content.
using Tree = std::map<std::string, std::string>;

/// Writes every file of `tree` below `root`.
void write_tree(const std::filesystem::path& root, const Tree& tree);

/// Every file below `root`; a folder without files shows as its path followed by "/".
Tree read_tree(const std::filesystem::path& root);

/// A fresh empty folder of its own below the temporary folder, removed afterwards.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

} // namespace varn::test
