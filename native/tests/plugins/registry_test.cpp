/*
 * Checks the registry's JSON text in both directions, then loading, saving and changing the file
 * in a temporary folder. Written text is compared with literals and with a second writer built
 * here, which the literals check as well, so that it can stand in for them where a table would be
 * too long. Parsing has one rule for bad input: the result is empty, without an error. The last
 * test runs many changes at once from threads and compares the final file with the sum of all of
 * them.
 */
#include "plugins/registry.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace varn {
namespace {

using test::read_file;
using test::TempLocations;
using test::write_file;

// The written form built by hand from its rules, to check the library's dump against.
std::string json_string_by_rule(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: the byte 0xC3 would be negative and pass for
            // a control character. Bytes from 0x20 up that have no case above go out as they are,
            // 0x7F and UTF-8 sequences included.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Entries come out in the container's own order, which is what sorts the keys: beta put in before
// alpha is still written after it. The comma goes before each entry but the first, so none trails.
std::string registry_text_by_rule(const InstalledRegistry& registry) {
    if (registry.empty())
        return "{}";
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : registry) {
        if (!first)
            out += ",\n";
        first = false;
        out += "  " + json_string_by_rule(key) + ": " + json_string_by_rule(value);
    }
    return out + "\n}";
}

TEST(RegistryText, is_the_exact_written_form) {
    struct Case {
        InstalledRegistry registry;
        std::string text;
    };
    const Case cases[] = {
        {{}, "{}"},
        {{{"only", "1.0"}}, "{\n  \"only\": \"1.0\"\n}"},
        {{{"beta", "1.0"}, {"alpha", "2.0.1"}}, "{\n  \"alpha\": \"2.0.1\",\n  \"beta\": \"1.0\"\n}"},
        // Byte order: upper case before lower case, non-ASCII after both; case makes keys distinct.
        {{{"a", "1"}, {"B", "2"}, {"\xC3\xA9t\xC3\xA9", "3"}, {"A", "4"}},
         "{\n  \"A\": \"4\",\n  \"B\": \"2\",\n  \"a\": \"1\",\n  \"\xC3\xA9t\xC3\xA9\": \"3\"\n}"},
        {{{"q\"b\\t\tx", "1/2\b\f\n\r\x01\x1f\x7f"}},
         "{\n  \"q\\\"b\\\\t\\tx\": \"1/2\\b\\f\\n\\r\\u0001\\u001f\x7f\"\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry_text(c.registry), c.text);
        EXPECT_EQ(registry_text_by_rule(c.registry), c.text);
    }
}

TEST(RegistryText, matches_the_rule_for_every_ascii_character_in_keys_and_values) {
    InstalledRegistry registry;
    for (int c = 0; c < 0x80; ++c) {
        // Built by length and not from a C string, so that the null character at c = 0 is kept as
        // one character of the key and value.
        const std::string text(1, static_cast<char>(c));
        // The prefix k keeps each key from being the bare character, and the three-byte UTF-8
        // character after it in the value shows that an escape does not disturb what follows.
        registry["k" + text] = "v" + text + "\xE2\x82\xAC";
    }
    EXPECT_EQ(registry_text(registry), registry_text_by_rule(registry));
    EXPECT_EQ(parse_registry(registry_text(registry)), registry);
}

TEST(RegistryParse, accepts_only_an_object_of_strings_and_loads_everything_else_as_empty) {
    struct Case {
        const char* name;
        std::string bytes;
        InstalledRegistry expected;
    };
    // One bad value costs the good entries beside it as well: a number under b makes a disappear
    // too, so a caller gets the whole registry or an empty one.
    const Case cases[] = {
        {"nothing", "", {}},
        {"white space only", " \t\r\n", {}},
        {"empty array", "[]", {}},
        {"null", "null", {}},
        {"a string", "\"a\"", {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"1\"}", {}},
        {"number value", "{\"a\":\"1\",\"b\":2}", {}},
        {"null value", "{\"a\":null}", {}},
        {"object value", "{\"a\":{}}", {}},
        {"trailing text", "{\"a\":\"1\"} x", {}},
        {"second document", "{\"a\":\"1\"}{}", {}},
        {"unclosed", "{\"a\":\"1\"", {}},
        {"not UTF-8", "{\"a\":\"\xFF\"}", {}},
        {"comment", "{\"a\":\"1\"} // note", {}},
        {"empty object", "{}", {}},
        {"descending with white space",
         "\r\n\t{ \"z\" : \"9\" ,\n\"a\":\"1\" }\n ",
         {{"a", "1"}, {"z", "9"}}},
        {"duplicates, last wins", "{\"a\":\"1\",\"b\":\"2\",\"a\":\"3\"}", {{"a", "3"}, {"b", "2"}}},
        {"escapes", "{\"q\\\"\\\\\\t\":\"\\u00e9\\/\"}", {{"q\"\\\t", "\xC3\xA9/"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_registry(c.bytes), c.expected) << c.name;
    }
}

TEST(Registry, loads_empty_without_a_file_and_saves_in_the_written_form) {
    TempLocations home;
    EXPECT_TRUE(load_registry(home.installed_path()).empty());
    EXPECT_FALSE(std::filesystem::exists(home.installed_path())); // loading creates nothing

    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {}));
    EXPECT_EQ(read_file(home.installed_path()), "{}");

    // Valid JSON with other spacing and order. Loading and saving it again must give the written
    // form, with Alpha first because upper case sorts before lower case.
    write_file(home.installed_path(), "{\n\t\"zeta\" : \"2\",   \"Alpha\":\"1\" }\n");
    const InstalledRegistry loaded = load_registry(home.installed_path());
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), loaded));
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"Alpha\": \"1\",\n  \"zeta\": \"2\"\n}");
    // Only installed.json is left: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.installed_path().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(Registry, a_folder_in_place_of_the_file_loads_as_empty) {
    TempLocations home;
    // The path exists but cannot be read as a file, which must end in an empty registry and not in
    // an exception.
    std::filesystem::create_directories(home.installed_path());
    EXPECT_TRUE(load_registry(home.installed_path()).empty());
}

TEST(Registry, concurrent_changes_from_threads_never_undo_each_other) {
    TempLocations home;
    InstalledRegistry start;
    for (int i = 0; i < 50; ++i)
        start["old-" + std::to_string(i)] = "1";
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), start));

    std::vector<std::thread> threads;
    // Each thread writes its own element, so no lock is needed. That holds for int but not for
    // vector<bool>, whose elements share bytes.
    std::vector<int> failures(50, 0);
    for (int i = 0; i < 50; ++i) {
        // The index is captured by value because the loop moves on while the thread runs.
        threads.emplace_back([i, &failures, &home] {
            const auto changed =
                change_registry(system_disk(), home.installed_path(), [i](InstalledRegistry& registry) {
                    // Both edits belong to one change. If two threads read the same file and wrote
                    // in turn, the later one would bring back the other's old entry and lose its
                    // new one.
                    registry.erase("old-" + std::to_string(i));
                    registry["new-" + std::to_string(i)] = "2";
                });
            failures[i] = changed ? 0 : 1;
        });
    }
    // The joins come before failures and the file are read, as both are complete only then.
    for (auto& thread : threads)
        thread.join();

    InstalledRegistry expected;
    for (int i = 0; i < 50; ++i)
        expected["new-" + std::to_string(i)] = "2";
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 1), 0);
    EXPECT_EQ(load_registry(home.installed_path()), expected);
}

} // namespace
} // namespace varn
