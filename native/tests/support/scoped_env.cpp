#include "support/scoped_env.h"

#include "service/proxy_settings.h"

#include <cstdlib>

namespace varn::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    if (const char* previous = std::getenv(m_name.c_str())) {
        m_previous = previous;
    }
    set_environment_variable(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    set_environment_variable(m_name, m_previous);
}

void clear_proxy_environment() {
    for (const std::string_view name : proxy_variable_names) {
        set_environment_variable(std::string(name), std::nullopt);
    }
}

} // namespace varn::test
