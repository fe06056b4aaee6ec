#pragma once

#include <filesystem>

namespace varn::test {

/// A fresh empty folder of its own below the system's temporary folder, removed with everything in
/// it afterwards.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

} // namespace varn::test
