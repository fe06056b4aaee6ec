#pragma once

#include "platform/disk.h"
#include "plugins/install_record.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// Copies every file of the installed `bundle` that `record` does not name (presets and the like
/// that the user put in it) to the same place in `into`, the bundle about to replace it, creating
/// folders as needed. A file of the new bundle is never overwritten: the user's goes beside it,
/// with ".added" after its name. Links are not followed or copied. Answers how many were carried;
/// the error is the I/O error's text.
[[nodiscard]] std::expected<std::size_t, std::string> carry_added_files(Disk& disk,
                                                                        const std::filesystem::path& bundle,
                                                                        const InstallRecord& record,
                                                                        const std::filesystem::path& into);

} // namespace varn
