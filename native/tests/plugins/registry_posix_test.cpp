// The registry's behaviour that these tests reach through POSIX calls: an I/O error's exact text,
// a write cut short by the file size limit, and changes from several processes made with fork().

#include "plugins/registry.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varn {
namespace {

using test::read_file;
using test::TempLocations;
using test::write_file;

// A folder cannot be created below a plain file, so the system answers ENOTDIR, which is error 20
// here. Saving and changing must both hand on that text, the latter although its callback has
// nothing to do with the disk.
TEST(Registry, save_fails_with_the_io_error_when_the_data_folder_cannot_be_made) {
    TempLocations home;
    write_file(home.root() / "config", "a plain file where the config folder belongs");
    const auto saved = save_registry(system_disk(), home.installed_path(), {{"a", "1"}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
    const auto changed =
        change_registry(system_disk(), home.installed_path(), [](InstalledRegistry& r) { r["a"] = "1"; });
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Not a directory (os error 20)");
}

// A write that fails half-way (here: the file size limit) must leave the previous registry whole.
TEST(Registry, a_failed_write_leaves_the_previous_file_intact) {
    TempLocations home;
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"kept", "1.0"}}));
    const std::string before = read_file(home.installed_path());

    InstalledRegistry large;
    // At 21 bytes or more for an entry, the 200 entries need over 4000 bytes, so the write is sure
    // to cross the limit of 100 set below.
    for (int i = 0; i < 200; ++i)
        large["plugin-" + std::to_string(i)] = "1.0.0";
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG
    // instead, and the registry code gets to handle it.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = original;
    // Lowering the soft limit alone keeps the hard one, so the process may raise it again without
    // extra rights.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and signal handler belong to the whole process, so both are put back before the first
    // assertion that could leave the test early.
    const auto saved = save_registry(system_disk(), home.installed_path(), large);
    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(home.installed_path()), before);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"kept", "1.0"}}));
    // One entry in the folder means that the half-written temporary file is gone too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.installed_path().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(Registry, concurrent_changes_from_processes_never_undo_each_other) {
    TempLocations home;
    constexpr int processes = 6;
    constexpr int changes_each = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must end through _exit: returning would carry it on into the parent's test run
        // and destroy its copy of home.
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < changes_each; ++i) {
                const std::string slug = "p" + std::to_string(p) + "-" + std::to_string(i);
                ok = ok && change_registry(system_disk(), home.installed_path(), [&](InstalledRegistry& r) {
                               r[slug] = "1";
                           }).has_value();
                // Each odd change drops the entry before it: i = 1 erases p0-0, so p0-1, 3, 5, 7
                // and 9 stay, 30 entries over the six processes.
                if (i % 2 == 1) {
                    const std::string previous = "p" + std::to_string(p) + "-" + std::to_string(i - 1);
                    ok = ok &&
                         change_registry(system_disk(), home.installed_path(), [&](InstalledRegistry& r) {
                             r.erase(previous);
                         }).has_value();
                }
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    InstalledRegistry expected;
    for (int p = 0; p < processes; ++p) {
        for (int i = 1; i < changes_each; i += 2)
            expected["p" + std::to_string(p) + "-" + std::to_string(i)] = "1";
    }
    EXPECT_EQ(load_registry(home.installed_path()), expected);
}

} // namespace
} // namespace varn
