// A file that cannot be written whole, small or large (whose content a helper thread shows to its
// observer), fails the extraction with the system's text, is removed, and its observer is never
// finished.

#include "support/small_file_system.h"
#include "zip/zip_archive.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varn::zip {
namespace {

using testing::mixed_content;
using testing::TempFolder;
using testing::ZipWriter;

// Extracts a single-entry archive into a file system limited to 1 MiB and checks how the
// extraction fails. The cases differ in size and method, but each content is larger than the
// limit, so none can be written whole. The observer only raises a flag when finished, which must
// stay down.
constexpr std::uint16_t stored = 0, deflate = 8;

class Finishing final : public FileContentObserver {
  public:
    explicit Finishing(bool& finished) : m_finished(finished) {}
    void update(std::span<const std::uint8_t>) override {}
    void finish() override { m_finished = true; }

  private:
    bool& m_finished;
};

TEST(FileWriting, a_file_that_fills_the_file_system_fails_with_its_text_and_is_removed) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint16_t method;
    };
    // The sizes are 3 MiB and 5 MiB of content; the archive itself stays in memory, so only the
    // extracted file uses up the space.
    for (const Case& c : {Case{"small stored", 3 << 20, stored}, Case{"large stored", 5 << 20, stored},
                          Case{"large deflated", 5 << 20, deflate}}) {
        // Declared before the mount, so it is destroyed after it.
        const TempFolder folder;
        const test::SmallFileSystem small(folder.path() / "target", "1m");
        // Skipping returns from the whole test, so the remaining cases are not tried either.
        if (!small.mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << small.why_not();
        ZipWriter writer;
        writer.add("file.bin", mixed_content(c.size, 12), c.method);
        const std::vector<std::uint8_t> bytes = writer.finish();
        auto archive = ZipArchive::open(bytes);
        ASSERT_TRUE(archive) << c.name << ": " << archive.error();
        bool finished = false;
        ExtractionWatch watch;
        watch.observe_file = [&](const std::string&, const EntryIdentity&) {
            return std::make_unique<Finishing>(finished);
        };
        const auto extracted = archive->extract_to(folder.path() / "target", watch);
        ASSERT_FALSE(extracted) << c.name;
        // 28 is ENOSPC on Linux; the whole text is compared, so a failure for another reason does
        // not pass.
        EXPECT_EQ(extracted.error(), "No space left on device (os error 28)") << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "target" / "file.bin")) << c.name;
        EXPECT_FALSE(finished) << c.name;
    }
}

} // namespace
} // namespace varn::zip
