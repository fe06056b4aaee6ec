#include "support/scoped_env.h"

#include "platform/environment.h"
#include "service/proxy_settings.h"

namespace varn::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    m_previous = environment_variable(m_name);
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
