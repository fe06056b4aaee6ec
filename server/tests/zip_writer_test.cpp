// Archives from our writer, checked with Info-ZIP's unzip as an independent reader.

#include "demo_bundle.h"
#include "service_fixture.h"
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace varn::server::testing {
namespace {

class ZipArchive : public ::testing::Test {
  protected:
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before unzip reads it. Each call overwrites the same file.
    std::string write(const std::string& bytes) {
        const auto path = (m_folder.path() / "archive.zip").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The options are not quoted, so they may hold several words; the archive and member names are
    // quoted. Without a member the command covers the whole archive. Error messages are mixed into
    // the output, which helps in failure texts.
    CommandResult unzip(const std::string& options, const std::string& archive,
                        const std::string& member = "") {
        return run_command("unzip " + options + " " + shell_quote(archive) +
                           (member.empty() ? "" : " " + shell_quote(member)) + " 2>&1");
    }
    TempFolder m_folder;
};

TEST_F(ZipArchive, entries_read_back_exactly_with_valid_checksums) {
    // One entry for each kind of content: text that shrinks, noise that does not, no bytes at all,
    // and a name outside ASCII.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Demo.vst3/Contents/Resources/repeated.txt", std::string(100000, 'a')},
        {"Demo.vst3/Contents/x86_64-win/Demo.vst3", noise(30000)},
        {"Demo.vst3/empty.txt", ""},
        {"Demo.vst3/Résumé é.txt", "non-ASCII name"},
    };
    ZipWriter zip;
    ASSERT_TRUE(zip.add_folder("Demo.vst3"));
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(zip.add_file(name, content));
    }
    auto archive = zip.finish();
    ASSERT_TRUE(archive);
    // The repeated text is deflated to almost nothing; the noise is stored as it is.
    EXPECT_LT(archive->size(), 30000u + 4000u);
    // The noise cannot shrink, so an archive below 30,000 bytes would have lost data. The 4,000
    // bytes allowed above that have to hold the headers and the 100,000 deflated letters.
    EXPECT_GE(archive->size(), 30000u);
    const std::string path = write(*archive);

    // unzip -t unpacks every entry and compares its checksum without writing files.
    const auto test = unzip("-tq", path);
    EXPECT_EQ(test.status, 0) << test.output;
    for (const auto& [name, content] : files) {
        // Run without 2>&1, unlike the helper, so that a warning from unzip cannot get mixed into
        // the bytes compared below.
        const auto extracted = run_command("unzip -p " + shell_quote(path) + " " + shell_quote(name));
        EXPECT_EQ(extracted.status, 0) << name;
        EXPECT_TRUE(extracted.output == content) << name;
    }
    // Lists the names one to a line in archive order. The folder was added first as "Demo.vst3",
    // and the writer itself put the slash after it.
    const auto listing = unzip("-Z1", path);
    EXPECT_EQ(listing.output.substr(0, listing.output.find('\n')), "Demo.vst3/");
}

TEST_F(ZipArchive, an_empty_archive_is_valid) {
    ZipWriter zip;
    auto archive = zip.finish();
    ASSERT_TRUE(archive);
    // A ZIP file with no entries is just its end record, which takes 22 bytes without a comment
    // and starts with the signature checked below.
    EXPECT_EQ(archive->size(), 22u);
    EXPECT_TRUE(archive->starts_with("PK\x05\x06"));
}

TEST_F(ZipArchive, names_that_would_escape_or_confuse_a_reader_are_refused) {
    // The last name needs its length of 8: built from the bare literal it would end at the zero
    // byte and become the acceptable name "nul". "trailing/" is refused for folders as well, since
    // callers give folder names without the slash.
    const std::vector<std::string> names = {"", "/absolute", "trailing/", "back\\slash",
                                            std::string("nul\0byte", 8)};
    for (const std::string& name : names) {
        ZipWriter zip;
        EXPECT_FALSE(zip.add_file(name, "x")) << name;
        EXPECT_FALSE(zip.add_folder(name)) << name;
    }
}

// Equal name and version must give equal bytes, so nothing that differs from call to call may
// enter the bundle. A change of version alone has to show in the archive.
TEST_F(ZipArchive, the_demo_bundle_is_a_vst3_folder_and_always_the_same_bytes) {
    auto first = make_demo_bundle_zip("VARN Prism", "2.4.0");
    auto again = make_demo_bundle_zip("VARN Prism", "2.4.0");
    auto other = make_demo_bundle_zip("VARN Prism", "2.4.1");
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other);

    const std::string path = write(*first);
    EXPECT_EQ(unzip("-tq", path).status, 0);
    // The full listing is compared, order included, with the folders ahead of the files. Adding,
    // removing or moving an entry in the bundle means changing this text.
    EXPECT_EQ(unzip("-Z1", path).output, "VARN Prism.vst3/\n"
                                         "VARN Prism.vst3/Contents/\n"
                                         "VARN Prism.vst3/Contents/x86_64-win/\n"
                                         "VARN Prism.vst3/Contents/Resources/\n"
                                         "VARN Prism.vst3/Contents/Resources/Presets/\n"
                                         "VARN Prism.vst3/Contents/x86_64-win/VARN Prism.vst3\n"
                                         "VARN Prism.vst3/Contents/Resources/moduleinfo.json\n"
                                         "VARN Prism.vst3/Contents/Resources/Presets/Init.vstpreset\n"
                                         "VARN Prism.vst3/Contents/Resources/License.txt\n");
    const auto info = unzip("-p", path, "VARN Prism.vst3/Contents/Resources/moduleinfo.json");
    // Parsing without exceptions turns bad JSON into a value that is not an object, so the
    // assertion below can show what unzip printed.
    const auto json = nlohmann::json::parse(info.output, nullptr, false);
    ASSERT_TRUE(json.is_object()) << info.output;
    EXPECT_EQ(json["Name"], "VARN Prism");
    EXPECT_EQ(json["Version"], "2.4.0");
    const auto module = unzip("-p", path, "VARN Prism.vst3/Contents/x86_64-win/VARN Prism.vst3");
    // "MZ" is how a Windows executable or DLL begins, which is the kind of file a host expects
    // under x86_64-win.
    EXPECT_TRUE(module.output.starts_with("MZ"));
}

} // namespace
} // namespace varn::server::testing
