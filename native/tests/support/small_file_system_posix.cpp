#include "support/small_file_system.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace varn::test {

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, const char* size) : m_folder(folder) {
    std::filesystem::create_directories(folder);
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        m_mounted = true;
    } else {
        m_why_not = std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    if (m_mounted) {
        ::umount2(m_folder.c_str(), MNT_DETACH);
    }
}

} // namespace varn::test
