#pragma once

#include <filesystem>
#include <string>

namespace varn::test {

/// A tmpfs of `size` ("1m", say) mounted on `folder` (created if missing) for the object's
/// lifetime, for a file system that fills up. Mounting needs the right to, as root in CI has;
/// `mounted` says whether it worked and `why_not` why not. POSIX only.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::filesystem::path& folder, const char* size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& why_not() const { return m_why_not; }

  private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
    std::string m_why_not;
};

} // namespace varn::test
