#pragma once

// A small test harness for the Windows layer's tests, which run under wine where no GoogleTest
// build exists. Tests register themselves with VARN_TEST; the runner prints one line per test and
// ends with "N passed, N failed".

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace varn::check {

/// A printable form of a checked value.
std::string describe(std::string_view text);
std::string describe(const std::string& text);
std::string describe(const char* text);
std::string describe(std::wstring_view text);
std::string describe(const std::wstring& text);
std::string describe(const std::optional<std::string>& text);
template <typename T> std::string describe(T value) {
    static_assert(std::is_arithmetic_v<T>, "describe() prints text and numbers");
    return std::to_string(value);
}

/// What a test body reports its findings to.
class Context {
  public:
    /// Records a failure naming `what` when `condition` is false; returns `condition`.
    bool expect(bool condition, std::string_view what,
                std::source_location where = std::source_location::current());

    template <typename Actual, typename Expected>
    bool expect_eq(const Actual& actual, const Expected& expected, std::string_view what,
                   std::source_location where = std::source_location::current()) {
        if (actual == expected) {
            return true;
        }
        fail(std::string(what) + ": got " + describe(actual) + ", expected " + describe(expected), where);
        return false;
    }

    void fail(std::string_view message, std::source_location where = std::source_location::current());

    /// Marks the test as not applicable here, with the reason.
    void skip(std::string_view reason);

    int failures() const { return m_failures; }
    const std::string& skipped() const { return m_skipped; }

  private:
    int m_failures = 0;
    std::string m_skipped;
};

using TestBody = void (*)(Context&);

bool register_test(const char* name, TestBody body);

/// Runs every registered test; the process's exit status.
int run_all();

} // namespace varn::check

#define VARN_TEST(name)                                                                                      \
    static void name(::varn::check::Context& check);                                                         \
    [[maybe_unused]] static const bool name##_registered = ::varn::check::register_test(#name, name);        \
    static void name(::varn::check::Context& check)
