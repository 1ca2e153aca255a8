// The LAN service's control endpoint: the server that answers the control protocol for the engine. On Linux a
// Unix stream socket (control_server_linux.cpp), on Windows the named pipe (control_server_windows.cpp); both
// serve each connection with handle_control_client (control_connection.hpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine.hpp"
#include "varkolin/platform.hpp"
#include "varkolin/result.hpp"
#include "varkolin/user_id.hpp"
#include VARKOLIN_PLATFORM_HEADER(control_server)  // kSocketPath: where the service answers

namespace varkolin::lan {

// Bytes of one request line, its line feed included.
inline constexpr std::size_t kMaxLine = 16384;

// Bounds on the socket's clients, so that no local user can take the service, or its descriptors, away from the
// others: the socket is open to every local user.
struct ControlLimits {
    std::size_t max_connections = 64;  // open at once, in all
    std::size_t max_per_user = 8;      // open at once per peer user id
    // Places of the total kept for root and for the user whose lobby connection is open: room for both at their
    // per-user cap, so that other users filling the rest can shut neither out.
    std::size_t kept_for_root_and_owner = 16;
    // Places of the rest kept for users with no connection open, one each: the player before their lobby
    // connection starts.
    std::size_t reserved_connections = 8;
    // For each request line to arrive whole, counted from the connection's start or from the last reply; and for
    // each reply to be taken whole by the client.
    std::chrono::milliseconds line_timeout{10000};
    // How long after a user's last connection closed they still count as present: the client opens a connection
    // per request and asks for the status every few seconds, so its owner is not left absent between two asks.
    std::chrono::milliseconds presence_grace{15000};
    // Descriptors the connections leave free under the process's limit: the device, the relay, the log.
    std::size_t reserved_descriptors = 64;
};

// How many connections may be open at once under a descriptor limit of `open_files` (at least one).
std::size_t connection_cap(const ControlLimits& limits, std::uint64_t open_files);

// Counts the open connections in all and per peer user; admits a new one only under both caps. Root and the owner
// of the lobby connection (the privileged users) may take every place of the total; the others' connections
// together stay out of the last `kept` places, and out of `reserved` more unless the user has none open (one each
// from those). Thread-safe.
class ConnectionCount {
public:
    ConnectionCount(std::size_t total_cap, std::size_t per_user_cap, std::size_t kept = 0, std::size_t reserved = 0,
                    std::chrono::steady_clock::duration presence_grace = {})
        : total_cap_(total_cap),
          per_user_cap_(per_user_cap),
          kept_(std::min(kept, total_cap)),
          reserved_(std::min(reserved, total_cap - kept_)),
          presence_grace_(presence_grace) {}
    // `owner`: who opened the current lobby connection, if one is open.
    bool admit(UserId user, std::optional<UserId> owner = std::nullopt);
    void release(UserId user);
    std::size_t open() const;
    std::size_t open_of(UserId user) const;
    // Whether `user` has a connection open, or closed their last one less than the presence grace ago.
    bool present(UserId user) const;

private:
    std::size_t held_by(UserId user) const;  // under mutex_

    mutable std::mutex mutex_;
    std::size_t total_cap_;
    std::size_t per_user_cap_;
    std::size_t kept_;
    std::size_t reserved_;
    std::chrono::steady_clock::duration presence_grace_;
    std::size_t total_ = 0;
    std::map<UserId, std::size_t> per_user_;
    // When each user with nothing open closed their last connection, kept for the presence grace only.
    std::map<UserId, std::chrono::steady_clock::time_point> last_closed_;
};

// The count for a server with these limits, its cap under the process's descriptor limit.
std::shared_ptr<ConnectionCount> connection_count(const ControlLimits& limits);

// Raises the soft limit of open descriptors to the hard one; gives the soft limit now in force (Windows has no
// such limit on handles: the largest value).
std::uint64_t raise_descriptor_limit();

// The socket's path or the pipe's name: VARKOLIN_LAN_PIPE when set (tests), else kSocketPath.
std::string socket_path();

// UNIX time in whole seconds of the last complete request line of any connection (0 for a clock before 1970).
extern std::atomic<std::uint64_t> last_activity;
std::uint64_t unix_seconds_now();

// Serves the control socket or pipe. serve() and close() run on `strand`; each connection gets a strand of its own
// on `clients`, so requests of different connections run at the same time.
class ControlServer : public std::enable_shared_from_this<ControlServer> {
public:
    ControlServer(asio::any_io_executor strand, asio::any_io_executor clients, std::string path,
                  ControlLimits limits = {});
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens and accepts clients until it cannot go on (another server answers on the path, the socket or pipe
    // cannot be made) or close() is called. Never ends in success.
    asio::awaitable<Error> serve(std::shared_ptr<LanEngine> engine);
    // Stops accepting and removes what the server made (the socket file, the waiting pipe instance). Open
    // connections carry on.
    void close();

private:
    struct Listener;  // the platform's: the socket's acceptor, or the pipe's waiting instance

    std::unique_ptr<Listener> listener_;
    asio::any_io_executor clients_;
    std::string path_;
    ControlLimits limits_;
    std::shared_ptr<ConnectionCount> count_;
};

}  // namespace varkolin::lan
