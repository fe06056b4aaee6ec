#include "support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace varn::test {

namespace {

// A TCP socket bound to a free loopback port, which it reports.
int bound_loopback_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for the test listener");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentListener::SilentListener() {
    const int fd = bound_loopback_socket(m_port);
    // Nobody accepts: the system completes connections into the backlog and they stay silent.
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    m_socket = fd;
}

SilentListener::~SilentListener() {
    ::close(static_cast<int>(m_socket));
}

std::string SilentListener::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string unreachable_base_url() {
    int port = 0;
    const int fd = bound_loopback_socket(port);
    ::close(fd); // bound but never listening, and now released: connections are refused
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace varn::test
