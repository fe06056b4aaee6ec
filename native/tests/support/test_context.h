#pragma once

// What a command test hands its commands instead of the system's environment:
//
//     varn::test::TestHub hub;
//     varn::test::TempLocations home;
//     auto store = std::make_shared<varn::test::MemoryCredentialStore>("tok");
//     const auto outcome = call_command(hub_context(store, hub, home.locations()), "fetch_catalog");

#include "app/command_bridge.h"
#include "service/command_context.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <memory>
#include <string>

namespace varn::test {

class TestHub;

/// A data folder and a VST3 folder for one test, inside a temporary folder removed afterwards. Only
/// the temporary folder itself exists at first.
class TempLocations {
  public:
    /// `api_base` is the service base that the locations name.
    explicit TempLocations(std::string api_base = {});

    [[nodiscard]] const Locations& locations() const { return m_locations; }
    [[nodiscard]] const std::filesystem::path& root() const { return m_folder.path(); }
    [[nodiscard]] const std::filesystem::path& vst3_dir() const { return m_locations.vst3_dir; }
    [[nodiscard]] const std::filesystem::path& data_dir() const { return m_locations.data_dir; }
    [[nodiscard]] const std::filesystem::path& local_data_dir() const { return m_locations.local_data_dir; }
    [[nodiscard]] std::filesystem::path installed_path() const { return m_locations.installed_path(); }

  private:
    TempFolder m_folder;
    Locations m_locations;
};

/// A context whose service is `hub` (its base URL and CA), with `store`, `locations` (their service
/// base replaced by the hub's) and no proxies.
CommandContext hub_context(std::shared_ptr<CredentialStore> store, const TestHub& hub,
                           Locations locations = {});

/// Calls `command` through a bridge with the app's command table, as the page does, with the
/// arguments as JSON text, and waits for its answer.
CommandOutcome call_command(const CommandContext& context, const std::string& command,
                            const std::string& args_json = "{}");

} // namespace varn::test
