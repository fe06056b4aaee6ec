#include "platform/files_in_use.h"

namespace varn {

// A file that a program has open can still be deleted or renamed here; the program keeps its copy.
bool files_in_use(const std::filesystem::path&) {
    return false;
}

} // namespace varn
