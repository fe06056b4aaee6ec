/*
 * Writes an in-memory map of relative paths out as a folder on disk and reads a folder back into
 * such a map, so that tests can compare trees by value. A trailing "/" marks a folder in both
 * directions.
 */
#include "test_files.h"

namespace varn::test {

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
    // The error_code overloads end the loop instead of throwing, so a root that does not exist
    // reads as an empty tree.
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::string relative = entry->path().lexically_relative(root).generic_string();
        if (entry->is_directory()) {
            // A folder with content is implied by the paths below it, so just an empty one needs
            // an entry.
            if (std::filesystem::is_empty(entry->path()))
                tree[relative + "/"] = "";
        } else {
            tree[relative] = read_file(entry->path());
        }
    }
    return tree;
}

} // namespace varn::test
