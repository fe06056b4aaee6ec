// Bundle file operations on what only POSIX file systems have.

#include "plugins/bundle_files.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varn {
namespace {

using test::TempFolder;
using test::write_tree;

TEST(CopyTree, stops_with_the_io_error_at_a_fifo) {
    TempFolder folder;
    write_tree(folder.path() / "from", {{"a.txt", "a"}});
    // Opening a fifo for reading waits for a writer, so a copy that treated it as a plain file
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((folder.path() / "from" / "pipe").c_str(), 0644), 0);
    const auto failed = copy_tree(system_disk(), folder.path() / "from", folder.path() / "to");
    ASSERT_FALSE(failed);
    // The system's number differs between platforms, so only the text around it is checked.
    EXPECT_TRUE(failed.error().ends_with(")")) << failed.error();
    EXPECT_NE(failed.error().find(" (os error "), std::string::npos) << failed.error();
}

} // namespace
} // namespace varn
