// The tests' own relay: real UDP, WebSocket and WebSocket-over-TLS listeners on 127.0.0.1, with a behaviour the
// tests change at will. Given member tickets it also joins members and forwards their packets between them, as a
// lobby's relay does. Its listeners may be opened in other network namespaces than the test's own.
// Compiled once, in the test_relay library (test_relay.cpp), for every test program that uses it.
#pragma once

#include <boost/asio/detail/socket_types.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay_script.hpp"

namespace test_relay {

// A CA and a server certificate for the name "localhost" only, made once per test run with OpenSSL's program (on
// Linux; the Windows build's relay has no TLS listener, and `ok` stays false).
struct TestPki {
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    std::filesystem::path dir;
    std::filesystem::path ca, cert, key;
    bool ok = false;
};
TestPki& pki();
// Whether the relay has its TLS listener in this build (not on Windows).
inline constexpr bool kRelayTls = VARKOLIN_TEST_RELAY_TLS;

// Native handles of one place's listening sockets (UDP, WebSocket, WebSocket over TLS where the build has TLS),
// all on 127.0.0.1 with ports of the system's choice. They live in the network namespace of the thread that opened
// them. A socket's handle as the system gives it (a descriptor on Linux, a SOCKET on Windows).
using NativeSocket = boost::asio::detail::socket_type;
inline constexpr NativeSocket kNoSocket = static_cast<NativeSocket>(-1);
struct Listeners {
    NativeSocket udp = kNoSocket, ws = kNoSocket, wss = kNoSocket;
};
// The ports of one place's listeners; zero: the system's choice.
struct Ports {
    std::uint16_t udp = 0, ws = 0, wss = 0;
};
// Not on Windows, where Asio cannot release a socket from its run time.
Listeners open_listeners(Ports at = {});
// Keeps a socket from the programs the test starts later: a service holding the relay's sockets would keep them
// open (and its listeners taking connections) after the relay has gone. The platform's part.
void keep_from_children(NativeSocket socket);

class TestRelay : public ScriptedRelay {
public:
    // Listening in this process's own network namespace.
    TestRelay();
    // Listening at every place given (none: one place of its own, as the constructor above); the relay owns the
    // handles from here on. `setup` shapes its behaviour before
    // it reads the first frame (clients may already have sent to listeners opened earlier).
    explicit TestRelay(const std::vector<Listeners>& places, const std::function<void(Behaviour&)>& setup = {});
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    std::uint16_t udp_port(std::size_t place = 0) const;
    std::uint16_t ws_port(std::size_t place = 0) const;
    std::uint16_t wss_port(std::size_t place = 0) const;
    Ports ports(std::size_t place = 0) const { return {udp_port(place), ws_port(place), wss_port(place)}; }
    std::string ws_url(std::size_t place = 0) const {
        return "ws://127.0.0.1:" + std::to_string(ws_port(place)) + "/relay";
    }

    // Sends a frame to the last UDP peer of every place and to every open WebSocket.
    void send_to_clients(Bytes frame);
    // Sends a text message to every open WebSocket.
    void send_text_to_clients(std::string text);
    // Ends every WebSocket connection: with a close message, or by dropping the TCP connection.
    void close_links(bool graceful);
    // A close frame, then the connection ends at once: the client's close reply meets a closed connection.
    void close_links_then_reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A relay that upgrades, welcomes, then writes one raw frame that breaks the protocol (or a close) and holds the
// TCP connection open without a word more. Later connections are welcomed and held. Notes when the client closes
// each connection. With `reads` false it reads nothing after the welcome, so the client's sends pile up.
class HostileRelay {
public:
    explicit HostileRelay(Bytes bad, bool reads = true);
    ~HostileRelay();
    HostileRelay(const HostileRelay&) = delete;
    HostileRelay& operator=(const HostileRelay&) = delete;

    std::string url() const;
    // When the bad frame went out on the first connection, if it did.
    std::optional<Clock::time_point> bad_sent_at() const;
    // When the client closed the n-th connection (from 0), if it did.
    std::optional<Clock::time_point> closed_at(std::size_t n) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace test_relay
