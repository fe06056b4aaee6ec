#include "serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace varn::server {

namespace {

/// Blocks the stop signals in this thread and every thread started after it, so that only the
/// watcher receives them (through sigwait) and no handler has to be async-signal-safe.
sigset_t block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1); // sent by ourselves to release the watcher
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

} // namespace

int serve_database(const std::filesystem::path& database_path, ServeOptions options, std::ostream& out,
                   std::ostream& err) {
    const sigset_t stop_signals = block_stop_signals();
    auto database = Database::open(database_path, OpenMode::MustExist);
    if (!database) {
        err << "varn-hub-service: " << database.error() << '\n';
        return 1;
    }
    options.log = &err;
    auto hub = HubServer::start(*database, ArchiveStorage::beside(database_path), options);
    if (!hub) {
        err << "varn-hub-service: " << hub.error() << '\n';
        return 1;
    }
    out << "Listening on " << (*hub)->base_url() << std::endl;

    std::atomic<bool> finished = false;
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        // A signal may arrive before the server is listening, when stop() has no effect yet.
        while (!finished) {
            (*hub)->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool listened = (*hub)->run();
    finished = true;
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    if (!listened) {
        err << "varn-hub-service: the server stopped unexpectedly.\n";
        return 1;
    }
    out << "Stopped." << std::endl;
    return 0;
}

} // namespace varn::server
