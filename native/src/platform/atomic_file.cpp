// What every OS's replace_file shares: the temporaries it writes are named "." + the file's name
// + "." + something unique, in the file's folder.

#include "platform/atomic_file.h"

#include "platform/system_text.h"

#include <vector>

namespace fs = std::filesystem;

namespace varn {

std::expected<void, std::string> remove_replace_leftovers(const fs::path& path) {
    const fs::path::string_type prefix =
        fs::path::string_type(1, '.') + path.filename().native() + fs::path::value_type('.');
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path::string_type name = entry->path().filename().native();
        if (name.size() > prefix.size() && name.starts_with(prefix))
            leftovers.push_back(entry->path());
    }
    if (error && error != std::errc::no_such_file_or_directory)
        return std::unexpected(io_error_text(error));
    for (const fs::path& leftover : leftovers) {
        fs::remove(leftover, error);
        if (error)
            return std::unexpected(io_error_text(error));
    }
    return {};
}

} // namespace varn
