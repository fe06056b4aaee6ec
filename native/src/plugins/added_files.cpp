#include "plugins/added_files.h"

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_digests.h"
#include "plugins/bundle_files.h"

#include <set>

namespace fs = std::filesystem;

namespace varn {

std::expected<std::size_t, std::string> carry_added_files(Disk& disk, const fs::path& bundle,
                                                          const InstallRecord& record, const fs::path& into) {
    std::set<std::string> recorded;
    for (const RecordedFile& file : record.files)
        recorded.insert(file.path);
    std::size_t carried = 0;
    std::error_code error;
    fs::recursive_directory_iterator entry(bundle, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code unreadable;
        if (entry->is_symlink(unreadable) || !entry->is_regular_file(unreadable))
            continue;
        const std::string path = relative_text(bundle, entry->path());
        if (recorded.contains(path))
            continue;
        fs::path target = into / path_from_utf8(path);
        if (something_at(target))
            target += ".added";
        auto copied = disk.create_directories(target.parent_path());
        if (copied)
            copied = disk.copy_file(entry->path(), target);
        if (!copied)
            return std::unexpected(copied.error());
        ++carried;
    }
    if (error)
        return std::unexpected(io_error_text(error));
    return carried;
}

} // namespace varn
