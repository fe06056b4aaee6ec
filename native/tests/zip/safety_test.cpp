// Names and links that could reach outside the target folder, duplicate paths, folders, and
// the decoding of names in code page 437 and UTF-8.

#include "support/symbolic_links.h"
#include "zip/zip_archive.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace varn::zip::testing {
namespace {

// The bits above the permissions carry the file type, 0120000 for a symbolic link and 040000 for a
// folder. The writer puts the mode only in the central directory, so a reader has to look there to
// learn that an entry is a link.
constexpr std::uint32_t link_mode = 0120777;
constexpr std::uint32_t folder_mode = 040755;

// A sandbox with the target inside it, so that anything landing beside the target shows.
class Sandbox {
  public:
    // Only the outside folder is made here. The target is left to the extraction or to the test,
    // so a test that needs something in the target beforehand must create it first.
    Sandbox() { fs::create_directories(outside()); }
    fs::path target() const { return m_folder.path() / "target"; }
    fs::path outside() const { return m_folder.path() / "outside"; }

    // Errors from opening the archive and from extracting it come back through the same result.
    // The tests tell them apart by comparing the whole message.
    std::expected<void, std::string> extract(const ZipWriter& writer) const {
        const std::vector<std::uint8_t> bytes = writer.finish(); // must outlive the archive
        auto archive = ZipArchive::open(bytes);
        if (!archive) {
            return std::unexpected(archive.error());
        }
        return archive->extract_to(target());
    }

    // Only the target and the (empty) outside folder exist beside each other.
    void expect_nothing_outside() const {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(m_folder.path())) {
            names.insert(item.path().filename().string());
        }
        // The names must match exactly, so a missing target fails as much as an extra item does. A
        // refused extraction must therefore still have created the target folder.
        EXPECT_EQ(names, (std::set<std::string>{"outside", "target"}));
        EXPECT_TRUE(fs::is_empty(outside()));
    }

  private:
    TempFolder m_folder;
};

// The name is a std::string rather than a C string so that it can hold a NUL character.
struct HostileName {
    std::string name;
    std::string refusal;
};

TEST(Escapes, hostile_names_are_refused_before_anything_is_written) {
    // The name with a NUL needs its length of 7, since it would otherwise end after "a". Two
    // leading separators must be reported as a network path although they also begin like an
    // absolute one. The colon and device names such as CON and nul.txt are refused wherever the
    // test runs, not just on Windows.
    const HostileName cases[] = {
        {"/etc/passwd", "The entry \"/etc/passwd\" has an absolute path."},
        {"\\windows\\win.ini", "The entry \"\\windows\\win.ini\" has an absolute path."},
        {"C:", "The entry \"C:\" has a drive prefix."},
        {"C:\\evil.txt", "The entry \"C:\\evil.txt\" has a drive prefix."},
        {"c:evil.txt", "The entry \"c:evil.txt\" has a drive prefix."},
        {"\\\\server\\share\\x.txt", "The entry \"\\\\server\\share\\x.txt\" has a network (UNC) path."},
        {"//server/share/x.txt", "The entry \"//server/share/x.txt\" has a network (UNC) path."},
        {"../x", "The entry \"../x\" has a parent-folder (\"..\") component."},
        {"a/../../x", "The entry \"a/../../x\" has a parent-folder (\"..\") component."},
        {"a\\..\\x", "The entry \"a\\..\\x\" has a parent-folder (\"..\") component."},
        {"a/b/..", "The entry \"a/b/..\" has a parent-folder (\"..\") component."},
        {std::string("a\0b.txt", 7), "The entry \"a?b.txt\" has a NUL character in its name."},
        {"a/b:c.txt", "The entry \"a/b:c.txt\" would land outside the target folder."},
        {"dir/CON", "The entry \"dir/CON\" would land outside the target folder."},
        {"nul.txt", "The entry \"nul.txt\" would land outside the target folder."},
        {"", "The entry \"\" has an empty name."},
        {"./.", "The entry \"./.\" has an empty path."},
    };
    // A fresh sandbox for each case keeps one case's leftovers from hiding or causing a failure in
    // the next.
    for (const HostileName& c : cases) {
        Sandbox sandbox;
        ZipWriter writer;
        // The harmless entry comes first on purpose. If names were checked one at a time while
        // extracting, fine.txt would already be in the target when the bad name is met.
        writer.add("fine.txt", "fine");
        writer.add(c.name, "payload");
        const auto result = sandbox.extract(writer);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.refusal);
        // This form of is_empty throws when the path does not exist, so the target has to be there
        // and hold nothing.
        EXPECT_TRUE(fs::is_empty(sandbox.target())) << c.name;
        sandbox.expect_nothing_outside();
    }
}

TEST(Escapes, links_that_lead_outside_are_refused) {
    // "{outside}" stands for the sandbox's folder beside the target.
    const struct {
        // In "b/../../.." from a/up, the steps lead to a/b, a, the target and then above it.
        // "here/.." looks harmless as text, but here is the target itself, so the step up leaves
        // it. The loop never resolves and must end at a limit. The last case leads inside and is
        // refused all the same: no entry may be written through a link of the archive.
        std::vector<WriterEntry> entries;
        std::string refusal;
    } cases[] = {
        {{{.name = "link", .content = "/etc", .unix_mode = link_mode}},
         "The symbolic link \"link\" points to an absolute path."},
        {{{.name = "link", .content = "{outside}", .unix_mode = link_mode},
          {.name = "link/passwd", .content = "root::0:0::/:/bin/sh"}},
         "The entry \"link/passwd\" would be written through the symbolic link \"link\"."},
        {{{.name = "link", .content = "{outside}", .unix_mode = link_mode}},
         "The symbolic link \"link\" points to an absolute path."},
        {{{.name = "up", .content = "../..", .unix_mode = link_mode}},
         "The symbolic link \"up\" points outside the target folder."},
        {{{.name = "a/up", .content = "b/../../..", .unix_mode = link_mode}},
         "The symbolic link \"a/up\" points outside the target folder."},
        {{{.name = "win", .content = "C:\\Windows", .unix_mode = link_mode}},
         "The symbolic link \"win\" points to an absolute path."},
        {{{.name = "here", .content = ".", .unix_mode = link_mode},
          {.name = "sneak", .content = "here/..", .unix_mode = link_mode}},
         "The symbolic link \"sneak\" points outside the target folder."},
        {{{.name = "loop", .content = "again/x", .unix_mode = link_mode},
          {.name = "again", .content = "loop/x", .unix_mode = link_mode}},
         "The symbolic link \"loop\" passes through too many symbolic links."},
        {{{.name = "dir/", .unix_mode = folder_mode},
          {.name = "link", .content = "dir", .unix_mode = link_mode},
          {.name = "link/file.txt", .content = "through a link inside"}},
         "The entry \"link/file.txt\" would be written through the symbolic link \"link\"."},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        ZipWriter writer;
        // The entry is copied because the cases are const and the placeholder has to be replaced
        // separately for each sandbox, whose path is known only now.
        for (WriterEntry entry : c.entries) {
            // Only a content that is the placeholder as a whole is replaced, not one that merely
            // contains it.
            if (entry.content == "{outside}") {
                entry.content = sandbox.outside().string();
            }
            writer.add(entry);
        }
        const auto result = sandbox.extract(writer);
        ASSERT_FALSE(result.has_value()) << c.refusal;
        // The second case also holds a link to an absolute path, yet the expected message is about
        // link/passwd, so writing through a link must be reported ahead of a bad destination.
        EXPECT_EQ(result.error(), c.refusal);
        sandbox.expect_nothing_outside();
    }
}

TEST(Escapes, links_already_in_the_target_are_never_written_through) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    Sandbox sandbox;
    // The target must exist before a link can be placed in it, and the extraction has to accept a
    // folder that is already there and not empty.
    fs::create_directories(sandbox.target());
    fs::create_directory_symlink(sandbox.outside(), sandbox.target() / "linked");
    ZipWriter into_folder;
    // The archive itself holds no link here, so the refusal can only come from looking at what is
    // on disk.
    into_folder.add("linked/x.txt", "x");
    const auto folder_result = sandbox.extract(into_folder);
    ASSERT_FALSE(folder_result.has_value());
    EXPECT_EQ(folder_result.error(),
              "The entry \"linked/x.txt\" would be written through the symbolic link \"linked\".");

    write_file(sandbox.outside() / "victim.txt", "original");
    // This time the link is the last part of the path rather than a folder on the way, so opening
    // the file for writing would follow it.
    fs::create_symlink(sandbox.outside() / "victim.txt", sandbox.target() / "file.txt");
    ZipWriter onto_file;
    onto_file.add("file.txt", "replaced");
    const auto file_result = sandbox.extract(onto_file);
    ASSERT_FALSE(file_result.has_value());
    EXPECT_EQ(file_result.error(),
              "The entry \"file.txt\" would be written through the symbolic link \"file.txt\".");
    // The error alone would not show that the file was left untouched, as it could also be
    // returned after the file had been opened and emptied.
    EXPECT_EQ(read_file(sandbox.outside() / "victim.txt"), "original");
}

TEST(Links, links_that_stay_inside_are_created_also_through_other_links) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    Sandbox sandbox;
    ZipWriter writer;
    // The layout of a framework: version folders, a "Current" link, and links through it.
    writer.add("Lib.framework/Versions/A/Lib", "binary");
    // This link passes through Versions/Current, which comes later in the archive. Its destination
    // can only be judged with all the archive's links known: Versions/Current/Lib becomes
    // Versions/A/Lib, which lies inside.
    writer.add(
        WriterEntry{.name = "Lib.framework/Lib", .content = "Versions/Current/Lib", .unix_mode = link_mode});
    writer.add(WriterEntry{.name = "Lib.framework/Versions/Current", .content = "A", .unix_mode = link_mode});
    // The destination counts from the link's own folder, so "./Lib" means Versions/A/Lib and not a
    // Lib beside the framework.
    writer.add(
        WriterEntry{.name = "Lib.framework/Versions/A/Same", .content = "./Lib", .unix_mode = link_mode});
    const auto result = sandbox.extract(writer);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The link must keep its destination as written, neither resolved nor made absolute. The two
    // reads after it follow the links down to the real file.
    EXPECT_EQ(fs::read_symlink(sandbox.target() / "Lib.framework" / "Versions" / "Current"), "A");
    EXPECT_EQ(read_file(sandbox.target() / "Lib.framework" / "Lib"), "binary");
    EXPECT_EQ(read_file(sandbox.target() / "Lib.framework" / "Versions" / "A" / "Same"), "binary");
    sandbox.expect_nothing_outside();
}

TEST(Links, a_link_already_in_the_target_cannot_lead_a_new_link_outside) {
    if (!test::symbolic_links_can_be_made())
        GTEST_SKIP() << test::no_symbolic_links_reason;
    Sandbox sandbox;
    fs::create_directories(sandbox.target());
    fs::create_directory_symlink(sandbox.outside(), sandbox.target() / "away");
    ZipWriter writer;
    // The destination "away" is relative and looks as if it stays inside. Only following the link
    // already on disk shows where it ends, and the refusal names the new link, not the old one.
    writer.add(WriterEntry{.name = "via", .content = "away", .unix_mode = link_mode});
    const auto result = sandbox.extract(writer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The symbolic link \"via\" points to an absolute path.");
    // symlink_status looks at the link itself. A plain exists would follow it and report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.target() / "via")));
}

TEST(Paths, duplicate_and_clashing_paths_are_refused) {
    // Paths are compared without regard to case and with both separators taken as one. A file and
    // a folder may not share a path in either order: "x/y" makes x a folder although no entry says
    // so. Each message names the later entry, in its own spelling.
    const struct {
        std::vector<std::string> names;
        std::string refusal;
    } cases[] = {
        {{"a.txt", "a.txt"}, "The entry \"a.txt\" appears more than once in the archive."},
        {{"Read Me.txt", "read me.TXT"}, "The entry \"read me.TXT\" appears more than once in the archive."},
        {{"dir\\x", "dir/x"}, "The entry \"dir/x\" appears more than once in the archive."},
        {{"x", "x/y"}, "The entry \"x/y\" lies beneath the file \"x\"."},
        {{"x/y", "x"}, "The entry \"x\" has the same path as a folder of the archive."},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        ZipWriter writer;
        for (const std::string& name : c.names) {
            writer.add(name, "content of " + name);
        }
        const auto result = sandbox.extract(writer);
        ASSERT_FALSE(result.has_value()) << c.refusal;
        EXPECT_EQ(result.error(), c.refusal);
    }
}

TEST(Paths, folders_are_created_empty_and_backslashes_separate) {
    Sandbox sandbox;
    ZipWriter writer;
    writer.add(WriterEntry{.name = "empty/"});
    writer.add(WriterEntry{.name = "deep/er/still/"});
    // This name has no trailing slash, so only the mode marks it as a folder.
    writer.add(WriterEntry{.name = "by-mode", .unix_mode = folder_mode});
    // This folder entry stands for the target itself. It must be accepted and add nothing, unlike
    // the file "./." among the hostile names.
    writer.add(WriterEntry{.name = "./"});
    writer.add("win\\style\\file.txt", "separated");
    writer.add("./dot/./file.txt", "dots");
    const auto result = sandbox.extract(writer);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Parents such as "deep" and "win/style" have no entry of their own and must still appear. The
    // trees are compared whole, so any surplus item fails too.
    const std::map<std::string, std::string> expected = {
        {"by-mode", "<folder>"},   {"deep", "<folder>"},
        {"deep/er", "<folder>"},   {"deep/er/still", "<folder>"},
        {"dot", "<folder>"},       {"dot/file.txt", "dots"},
        {"empty", "<folder>"},     {"win", "<folder>"},
        {"win/style", "<folder>"}, {"win/style/file.txt", "separated"},
    };
    EXPECT_EQ(tree_of(sandbox.target()), expected);
}

TEST(Paths, empty_folders_from_zip_are_kept) {
    if (!archive_tool_ready("zip"))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    // Resources stays empty, so nothing but its own folder entry can bring it back.
    fs::create_directories(folder.path() / "in" / "Bundle.vst3" / "Contents" / "Resources");
    fs::create_directories(folder.path() / "in" / "Bundle.vst3" / "Contents" / "x86_64-win");
    write_file(folder.path() / "in" / "Bundle.vst3" / "Contents" / "x86_64-win" / "Bundle.vst3", "binary");
    // Running inside "in" makes the stored names start at Bundle.vst3, and writing the archive one
    // level up keeps it out of the tree compared below.
    ASSERT_TRUE(run_in(folder.path() / "in", "zip -q -r ../archive.zip Bundle.vst3"));
    const auto bytes = read_bytes(folder.path() / "archive.zip");
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->extract_to(folder.path() / "out").has_value());
    EXPECT_EQ(tree_of(folder.path() / "out"), tree_of(folder.path() / "in"));
}

TEST(Names, code_page_437_and_utf8_names_become_utf8) {
    Sandbox sandbox;
    ZipWriter writer;
    // Without flag 0x0800 the bytes are read as code page 437. A hex escape takes in every hex
    // digit that follows it, so the character after each one here must not be such a digit.
    writer.add("caf\x82.txt", "cp437");             // é in code page 437
    writer.add("\xc9\xcd\xbb \x9b\xe1.txt", "box"); // ╔═╗ ¢ß
    writer.add(WriterEntry{.name = "\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt",
                           .content = "utf-8",
                           .flags = 0x0800}); // été/日本.txt
    const auto result = sandbox.extract(writer);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The u8 literals give the path the right characters whatever the platform's own narrow
    // encoding is.
    EXPECT_EQ(read_file(sandbox.target() / fs::path(u8"café.txt")), "cp437");
    EXPECT_EQ(read_file(sandbox.target() / fs::path(u8"╔═╗ ¢ß.txt")), "box");
    EXPECT_EQ(read_file(sandbox.target() / fs::path(u8"été") / fs::path(u8"日本.txt")), "utf-8");
}

TEST(Names, names_from_python_with_the_utf8_flag_extract) {
    if (!archive_tool_ready("python3"))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    ASSERT_TRUE(
        run_in(folder.path(),
               "python3 -c \"import zipfile\n"
               "with zipfile.ZipFile('a.zip', 'w') as z: z.writestr('Pr\\u00e9set/\\u00fc.txt', 'x')\n\""));
    const auto bytes = read_bytes(folder.path() / "a.zip");
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive.has_value());
    ASSERT_TRUE(archive->extract_to(folder.path() / "out").has_value());
    EXPECT_EQ(read_file(folder.path() / "out" / fs::path(u8"Préset") / fs::path(u8"ü.txt")), "x");
}

TEST(Names, invalid_utf8_under_the_utf8_flag_is_refused) {
    Sandbox sandbox;
    ZipWriter writer;
    writer.add(WriterEntry{.name = "bad\xff.txt", .content = "x", .flags = 0x0800});
    const auto result = sandbox.extract(writer);
    ASSERT_FALSE(result.has_value());
    // The invalid byte 0xFF appears in the message as U+FFFD, the bytes EF BF BD, which keeps the
    // message itself valid UTF-8.
    EXPECT_EQ(result.error(), "The entry \"bad\xef\xbf\xbd.txt\" has a name that is not valid UTF-8.");
}

} // namespace
} // namespace varn::zip::testing
