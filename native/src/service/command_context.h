#pragma once

#include "base/json.h"
#include "platform/credential_store.h"
#include "platform/disk.h"
#include "service/proxy_settings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varn {

/// Where the hub talks to and keeps things. The app reads these from the system afresh for every
/// command; the code below it only ever gets them passed in.
struct Locations {
    /// The service's base URL, exactly as configured (a trailing "/" included).
    std::string api_base;
    /// The hub's own data: the registry and the lock files.
    std::filesystem::path data_dir;
    /// The per-user VST3 folder that plug-in bundles go into.
    std::filesystem::path vst3_dir;
    /// The hub's state that stays on this machine: install records, previous versions and the
    /// cached catalogue (local application data, then "VARN Hub"). Never inside the VST3 folder,
    /// where hosts scan.
    std::filesystem::path local_data_dir = {};

    /// The registry of installed plug-ins, "installed.json" in the data folder.
    [[nodiscard]] std::filesystem::path installed_path() const { return data_dir / "installed.json"; }
};

/// Tells whoever shows the app (the page, the command line) that something happened, by event
/// name and payload; may be called from any thread.
using EventSink = std::function<void(std::string_view name, const Json& payload)>;

/// Everything a command learns about the world. Production passes the platform's credential
/// store, the built-in root certificates and what the system says at the time of the call; tests
/// pass their own values.
struct CommandContext {
    std::shared_ptr<CredentialStore> credentials;
    /// PEM bundle of the root certificates that service connections are verified against.
    std::string ca_roots_pem;
    Locations locations;
    ProxyVariables proxies;
    /// Where the command's events go; none when empty.
    EventSink events = {};
    /// What the command changes files and folders through: the system's, or a test's that fails
    /// where it is told to.
    std::reference_wrapper<Disk> disk = system_disk();
};

} // namespace varn
