#include "support/system_errors.h"

#include "platform/system_text.h"

#include <cerrno>
#include <system_error>

namespace varn::test {

std::string not_a_folder_text() {
    return io_error_text(std::error_code(ENOTDIR, std::generic_category()));
}

std::string nothing_there_text() {
    return io_error_text(std::error_code(ENOENT, std::generic_category()));
}

} // namespace varn::test
