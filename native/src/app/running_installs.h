#pragma once

#include "plugins/install_progress.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace varn {

/// The installs that run now or wait in an Update all run, by slug, so that `cancel_install` can
/// reach them.
class RunningInstalls {
  public:
    /// Holds one install's place in the table while it waits and while it runs.
    class Entry {
      public:
        Entry(RunningInstalls& table, std::string slug);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        /// The flag that cancelling this slug sets.
        [[nodiscard]] std::shared_ptr<const CancelFlag> flag() const { return m_flag; }

      private:
        RunningInstalls& m_table;
        std::string m_slug;
        std::shared_ptr<CancelFlag> m_flag;
    };

    /// Cancels every install of `slug` in the table, running or waiting; answers whether there
    /// was one.
    bool cancel(const std::string& slug);

    /// Whether an install of `slug` is in the table.
    [[nodiscard]] bool holds(const std::string& slug);

  private:
    std::mutex m_mutex;
    std::multimap<std::string, std::shared_ptr<CancelFlag>> m_running;
};

} // namespace varn
