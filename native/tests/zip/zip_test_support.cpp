/*
 * Makes repeatable test content, runs shell commands and turns an extracted folder into a map that
 * can be compared in one step. The generators reduce mt19937's numbers with a plain remainder, not
 * a standard distribution whose results may differ between libraries. Ask archive_tool_ready
 * before run_in, which reports a missing tool just like a failed command.
 */
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace varn::zip::testing {

std::string mixed_content(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"gain",   "filter", "voice", "stereo", "envelope", "preset",
                                        "buffer", "sample", "rate",  "width",  "drive",    "mix",
                                        "0.5f",   "return", "{",     "}"};
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        const auto choice = random() % 10;
        // Half of the draws give words. The repeats wait until there is enough output to reach
        // back into, and until then their draws give random bytes.
        if (choice < 5) {
            for (int i = 0; i < 12; ++i) {
                out += words[random() % std::size(words)];
                out += i % 6 == 5 ? '\n' : ' ';
            }
        } else if (choice < 8 && out.size() > 70000) {
            // A repeat from far back: exercises the whole window of the deflate family.
            const std::size_t length = 20 + random() % 400;
            // The distance is 1000 to 68999, so with at least 70001 bytes written the start is
            // never below 1002. The length is at most 419, so the copy never runs past the end.
            const std::size_t from = out.size() - 1000 - random() % 68000;
            out += out.substr(from, length);
        } else {
            for (int i = 0; i < 64; ++i) {
                out += static_cast<char>(random() % 256);
            }
        }
    }
    out.resize(size);
    return out;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random() % 256);
    }
    return out;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

bool run_in(const fs::path& folder, const std::string& command) {
    // The braces put the whole command under the redirection, and && keeps it from running
    // elsewhere when the folder cannot be entered.
    const std::string line = "cd '" + folder.string() + "' && { " + command + "\n} >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = item.path().lexically_relative(root).generic_string();
        // Links are tested first because is_directory follows them and would report a link to a
        // folder as a folder.
        if (item.is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(item.path()).generic_string();
        } else if (item.is_directory()) {
            tree[relative] = "<folder>";
        } else {
            tree[relative] = read_file(item.path());
        }
    }
    return tree;
}

bool archive_tool_ready(const std::string& tool) {
    if (std::system("sh -c true >/dev/null 2>&1") != 0) {
        return false;
    }
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << tool << " is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    return true;
}

} // namespace varn::zip::testing
