#include "app/running_installs.h"

namespace varn {

RunningInstalls::Entry::Entry(RunningInstalls& table, std::string slug)
    : m_table(table), m_slug(std::move(slug)), m_flag(std::make_shared<CancelFlag>()) {
    const std::lock_guard guard(m_table.m_mutex);
    m_table.m_running.emplace(m_slug, m_flag);
}

RunningInstalls::Entry::~Entry() {
    const std::lock_guard guard(m_table.m_mutex);
    auto [first, last] = m_table.m_running.equal_range(m_slug);
    for (auto it = first; it != last; ++it) {
        if (it->second == m_flag) {
            m_table.m_running.erase(it);
            break;
        }
    }
}

bool RunningInstalls::cancel(const std::string& slug) {
    const std::lock_guard guard(m_mutex);
    auto [first, last] = m_running.equal_range(slug);
    for (auto it = first; it != last; ++it)
        it->second->cancel();
    return first != last;
}

bool RunningInstalls::holds(const std::string& slug) {
    const std::lock_guard guard(m_mutex);
    return m_running.contains(slug);
}

} // namespace varn
