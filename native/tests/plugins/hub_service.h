#pragma once

// The real hub service (`varn-hub-service`) on loopback, for tests of the client against the peer
// it meets in the demo and in production-like runs, with the switches that make a poor line:
//
//     varn::test::HubService service;
//     service.add_build("prism", "Prism EQ", "2.0", archive);
//     service.serve({"--drop-download-after", "1000"});
//     ... install against service.base_url(), signed in as the demo account ...
//     EXPECT_EQ(service.stop(), "GET /api/hub/download 200\n...");

#include "support/child_process.h"
#include "support/temp_folder.h"

#include <memory>
#include <string>
#include <vector>

namespace varn::test {

class HubService {
  public:
    /// A database of its own, seeded with the demo account (`demo_email`, `demo_password`) and
    /// catalogue; not served yet.
    HubService();
    ~HubService();
    HubService(const HubService&) = delete;
    HubService& operator=(const HubService&) = delete;

    static constexpr const char* demo_email = "demo@ombrel.example";
    static constexpr const char* demo_password = "varn-demo-2026";

    /// Adds a free plug-in's build whose archive is `archive`, its product named `product`.
    void add_build(const std::string& slug, const std::string& product, const std::string& version,
                   const std::string& archive);
    /// Serves the database on a free loopback port with `switches` (such as "--no-ranges"); one
    /// that was serving stops first. The sessions of the database stay valid.
    void serve(const std::vector<std::string>& switches = {});
    /// "http://127.0.0.1:PORT" while it serves.
    [[nodiscard]] const std::string& base_url() const { return m_base_url; }
    /// Stops serving and answers the download requests it logged, a line each, such as
    /// "GET /api/hub/download 206".
    std::string stop();

  private:
    TempFolder m_folder;
    std::unique_ptr<RunningProcess> m_process;
    std::string m_base_url;
};

} // namespace varn::test
