// Each file an extraction writes, small or large (whose content a helper thread shows to its
// observer), stored or decoded: written whole, shown whole to an observer that wants its content,
// and on disk whole before its observer is finished; one that fails is removed and its observer
// never finished (file_writing_posix_test.cpp fills a file system for that).

#include "zip/zip_archive.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace varn::zip {
namespace {

using testing::mixed_content;
using testing::TempFolder;
using testing::ZipWriter;

constexpr std::uint16_t stored = 0, deflate = 8, zstandard = 93;

// What an observer saw of one file: its content, and the file's size on disk at its finish.
struct Watched {
    std::string content;
    std::optional<std::uintmax_t> size_at_finish;
};

class Watching final : public FileContentObserver {
  public:
    Watching(Watched& into, std::filesystem::path file, bool wants)
        : m_into(into), m_file(std::move(file)), m_wants(wants) {}
    bool wants_content() const override { return m_wants; }
    void update(std::span<const std::uint8_t> bytes) override {
        m_into.content.append(bytes.begin(), bytes.end());
    }
    void finish() override { m_into.size_at_finish = std::filesystem::file_size(m_file); }

  private:
    Watched& m_into;
    std::filesystem::path m_file;
    bool m_wants;
};

TEST(FileWriting, every_file_is_written_and_shown_whole_before_its_observer_finishes) {
    struct Case {
        const char* name;
        std::size_t size;
        std::uint16_t method;
        bool wants_content;
    };
    const Case cases[] = {
        {"small stored", 1000, stored, true},
        {"large stored", 5 << 20, stored, true},
        {"large deflated", 5 << 20, deflate, true},
        {"large Zstandard", 6 << 20, zstandard, true},
        {"large deflated, content not wanted", 5 << 20, deflate, false},
    };
    for (const Case& c : cases) {
        const std::string content = mixed_content(c.size, 11);
        ZipWriter writer;
        writer.add("file.bin", content, c.method);
        const std::vector<std::uint8_t> bytes = writer.finish();
        auto archive = ZipArchive::open(bytes);
        ASSERT_TRUE(archive) << c.name << ": " << archive.error();
        const TempFolder folder;
        Watched watched;
        ExtractionWatch watch;
        watch.observe_file = [&](const std::string& path, const EntryIdentity&) {
            return std::make_unique<Watching>(watched, folder.path() / path, c.wants_content);
        };
        ASSERT_TRUE(archive->extract_to(folder.path(), watch)) << c.name;
        EXPECT_EQ(testing::read_file(folder.path() / "file.bin"), content) << c.name;
        EXPECT_EQ(watched.content, c.wants_content ? content : "") << c.name;
        EXPECT_EQ(watched.size_at_finish, content.size()) << c.name;
    }
}

} // namespace
} // namespace varn::zip
