#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "zip/entry_path.h"
#include "zip/zip_entry.h"

namespace varn::zip {

/// A folder to make, and the first entry that needs it (named if making it is refused).
struct FolderJob {
    std::size_t entry = 0;
    RelativePath path;
};

/// A file entry and where it goes.
struct FileJob {
    std::size_t entry = 0;
    RelativePath path;
};

/// A symbolic-link entry, where it goes and the text it points to (separators made "/").
struct LinkJob {
    std::size_t entry = 0;
    RelativePath path;
    std::string destination;
};

/// What an archive will create beneath the target, checked before anything is written.
struct ExtractionPlan {
    std::vector<FolderJob> folders; ///< every folder to make, each after its parent
    std::vector<FileJob> files;
    std::vector<LinkJob> links;
};

/// Checks every entry and plans the extraction. Refuses, with a text naming the entry: an
/// encrypted entry, an unknown method, a name that could land outside the target (see
/// `entry_path`), two entries for one path (compared as Windows compares names, since the
/// archives are made for it), an entry beneath a symbolic-link entry, and a link whose
/// destination is absolute or leaves the target, also by way of other links.
[[nodiscard]] std::expected<ExtractionPlan, std::string> plan_extraction(std::span<const ZipEntry> entries);

} // namespace varn::zip
