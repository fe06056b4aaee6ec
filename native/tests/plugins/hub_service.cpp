/*
 * Drives the service program as child processes for tests. Short runs, each of which must exit
 * with 0, prepare a database in a temporary folder, and one long run serves that database. Builds
 * go straight into the database file, so adding one needs no running server. The address comes
 * from what the serving child prints, and the download log from its error output once it has
 * ended.
 */
#include "hub_service.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace varn::test {

namespace {

// Built beside the suite: CMake names it.
const std::string service_program = VARN_HUB_SERVICE;

std::string database_of(const TempFolder& folder) {
    return (folder.path() / "hub.db").string();
}

// The assertion returns from this helper alone: after a failed run the test is marked as failed,
// but the calling method goes on.
void run_service(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{service_program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = run_process(argv);
    ASSERT_EQ(result.exit_status, 0) << arguments.at(0) << ": " << result.err;
}

} // namespace

HubService::HubService() {
    run_service({"init", database_of(m_folder)});
    run_service({"seed-demo", database_of(m_folder)});
}

HubService::~HubService() {
    if (m_process)
        (void)stop();
}

void HubService::add_build(const std::string& slug, const std::string& product, const std::string& version,
                           const std::string& archive) {
    const auto zip = m_folder.path() / (slug + "-" + version + ".zip");
    write_file(zip, archive);
    run_service({"add-build", database_of(m_folder), "--slug", slug, "--name", product + " name", "--product",
                 product, "--version", version, "--zip", zip.string(), "--free"});
}

void HubService::serve(const std::vector<std::string>& switches) {
    if (m_process)
        (void)stop();
    // Port 0 lets the system pick a free port, so the address is known only from the line the
    // service prints.
    std::vector<std::string> argv{service_program, "serve", database_of(m_folder), "--port", "0"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    m_process = std::make_unique<RunningProcess>(argv);
    const std::string listening = "Listening on ";
    ASSERT_TRUE(m_process->wait_for_output("\n", std::chrono::seconds(30)))
        << "the hub service did not start";
    const std::string& out = m_process->out();
    ASSERT_TRUE(out.starts_with(listening)) << out;
    m_base_url = out.substr(listening.size(), out.find('\n') - listening.size());
}

std::string HubService::stop() {
    if (!m_process)
        return {};
    m_process->signal(SIGTERM);
    const ProcessResult result = m_process->finish();
    // With the pointer empty, a second stop, such as the destructor's, returns at once with no
    // text.
    m_process.reset();
    std::istringstream log(result.err);
    std::string downloads;
    for (std::string line; std::getline(log, line);) {
        if (line.starts_with("GET /api/hub/download "))
            downloads += line + "\n";
    }
    return downloads;
}

} // namespace varn::test
