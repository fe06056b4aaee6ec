#include "support/system_errors.h"

#include "platform/system_text.h"

#include <windows.h>

#include <system_error>

namespace varn::test {

std::string not_a_folder_text() {
    return io_error_text(std::error_code(ERROR_DIRECTORY, std::system_category()));
}

std::string nothing_there_text() {
    return io_error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
}

} // namespace varn::test
