// The LAN service's control socket: the Unix socket server that answers the control protocol for the engine.
#pragma once

#include <sys/types.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

inline constexpr const char* kSocketPath = "/run/varkolin-lan.sock";
// Bytes of one request line, its line feed included.
inline constexpr std::size_t kMaxLine = 16384;

// The socket's path: VARKOLIN_LAN_PIPE when set (tests), else kSocketPath.
std::string socket_path();

// UNIX time in whole seconds of the last complete request line of any connection (0 for a clock before 1970).
extern std::atomic<std::uint64_t> last_activity;
std::uint64_t unix_seconds_now();

// Serves the control socket. serve() and close() run on `strand`; each connection gets a strand of its own on
// `clients`, so requests of different connections run at the same time.
class PipeServer : public std::enable_shared_from_this<PipeServer> {
public:
    PipeServer(asio::any_io_executor strand, asio::any_io_executor clients, std::string path);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Binds the socket and accepts clients until it cannot go on (another server answers on the path, the socket
    // cannot be made) or close() is called. Never ends in success.
    asio::awaitable<Error> serve(std::shared_ptr<LanEngine> engine);
    // Stops accepting and removes the socket file if it is still this server's. Open connections carry on.
    void close();

private:
    Result<void> bind();

    asio::local::stream_protocol::acceptor acceptor_;
    asio::any_io_executor clients_;
    asio::steady_timer retry_;
    std::string path_;
    bool bound_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Serves one connection until it ends; reports nothing to anybody.
asio::awaitable<void> handle_pipe_client(asio::local::stream_protocol::socket socket,
                                         std::shared_ptr<LanEngine> engine);

}  // namespace varkolin::lan
