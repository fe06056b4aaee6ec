#pragma once

#include <optional>
#include <string>

namespace varn::test {

/// Sets (or, without a value, unsets) one environment variable for the lifetime of the object and
/// restores what was there before.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

/// Sets (or, without a value, unsets) one variable of the process environment.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

/// Unsets every proxy variable (both spellings of HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY) for
/// the rest of the process, so that loopback requests in tests never go through a proxy that the
/// machine happens to configure.
void clear_proxy_environment();

} // namespace varn::test
