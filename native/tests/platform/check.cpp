/*
 * Collects tests during static initialisation and runs them one after another from main. Each test
 * gets a new Context, which prints failures as they happen and counts them; a failed check does
 * not stop the body. The describe overloads turn compared values into printable text for those
 * messages.
 */
#include "check.h"

#include "platform/windows/wide_text.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace varn::check {

namespace {

struct RegisteredTest {
    const char* name;
    TestBody body;
};

// A local static is built on first use, so tests in other source files can register during static
// initialisation, whatever order the files are initialised in.
std::vector<RegisteredTest>& registry() {
    static std::vector<RegisteredTest> tests;
    return tests;
}

} // namespace

std::string describe(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the control
        // character test below. As unsigned it is copied unchanged, while a newline becomes \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string describe(const std::string& text) {
    return describe(std::string_view(text));
}

std::string describe(const char* text) {
    return describe(std::string_view(text));
}

std::string describe(std::wstring_view text) {
    return describe(wide_to_utf8_lossy(text));
}

std::string describe(const std::wstring& text) {
    return describe(std::wstring_view(text));
}

std::string describe(const std::optional<std::string>& text) {
    // The missing value is printed without quotes, which tells it apart from the text "nothing".
    return text ? describe(*text) : "nothing";
}

bool Context::expect(bool condition, std::string_view what, std::source_location where) {
    if (!condition) {
        fail(what, where);
    }
    return condition;
}

void Context::fail(std::string_view message, std::source_location where) {
    ++m_failures;
    // A string_view need not end in a zero, so the length is passed explicitly.
    std::printf("    %s:%u: %.*s\n", where.file_name(), static_cast<unsigned>(where.line()),
                static_cast<int>(message.size()), message.data());
}

void Context::skip(std::string_view reason) {
    m_skipped = reason;
}

bool register_test(const char* name, TestBody body) {
    registry().push_back({name, body});
    // The constant result lets VARN_TEST register through the initialiser of a static bool.
    return true;
}

int run_all() {
    int passed = 0;
    int failed = 0;
    for (const auto& test : registry()) {
        std::printf("[ RUN  ] %s\n", test.name);
        // Flushed before the body runs, so a crash still leaves the name of the test in the
        // output.
        std::fflush(stdout);
        Context context;
        try {
            test.body(context);
        } catch (const std::exception& error) {
            context.fail(std::string("unexpected exception: ") + error.what());
        }
        if (context.failures() > 0) {
            ++failed;
            std::printf("[ FAIL ] %s\n", test.name);
        } else {
            ++passed;
            // A skipped test counts as passed, unless it also recorded a failure.
            if (context.skipped().empty()) {
                std::printf("[  OK  ] %s\n", test.name);
            } else {
                std::printf("[  OK  ] %s (not applicable here: %s)\n", test.name, context.skipped().c_str());
            }
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A run in which nothing was registered exits with 1, so an empty test program cannot pass.
    return failed == 0 && passed > 0 ? 0 : 1;
}

} // namespace varn::check

int main() {
    return varn::check::run_all();
}
