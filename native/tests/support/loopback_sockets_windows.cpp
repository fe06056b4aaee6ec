#include "support/loopback_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace varn::test {

namespace {

// A TCP socket bound to a free loopback port, which it reports.
SOCKET bound_loopback_socket(int& port) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const SOCKET handle = started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    if (handle == INVALID_SOCKET)
        throw std::runtime_error("no socket for the test listener");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(handle);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return handle;
}

} // namespace

SilentListener::SilentListener() {
    const SOCKET handle = bound_loopback_socket(m_port);
    // Nobody accepts: the system completes connections into the backlog and they stay silent.
    if (::listen(handle, 16) != 0) {
        ::closesocket(handle);
        throw std::runtime_error("cannot listen on loopback");
    }
    m_socket = static_cast<std::intptr_t>(handle);
}

SilentListener::~SilentListener() {
    ::closesocket(static_cast<SOCKET>(m_socket));
}

std::string SilentListener::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string unreachable_base_url() {
    int port = 0;
    const SOCKET handle = bound_loopback_socket(port);
    ::closesocket(handle); // bound but never listening, and now released: connections are refused
    return "http://127.0.0.1:" + std::to_string(port);
}

} // namespace varn::test
