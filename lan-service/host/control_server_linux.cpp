// The control endpoint on Linux: a Unix stream socket, its peer known by the kernel's record of its user id.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>

#include <cerrno>
#include <optional>

#include "control_connection.hpp"
#include "log.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/use_tuple.hpp"

namespace varkolin::lan {

std::uint64_t raise_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised{lim.rlim_max, lim.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(lim.rlim_cur);
}

namespace {

using Local = asio::local::stream_protocol;
using boost::system::error_code;
using varkolin::use_tuple;
// Pause before accepting again after a failed accept (out of descriptors or memory).
constexpr std::chrono::milliseconds kAcceptRetry{250};

Error error_of(const error_code& ec) {
    return Error(ec.category() == boost::system::system_category() ? os_error_text(ec.value()) : ec.message());
}

// The user id at the other end of a connection (as the kernel recorded it at connect time); nullopt when the
// system cannot tell.
std::optional<UserId> peer_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    static_assert(sizeof(uid_t) <= sizeof(UserId));
    return static_cast<UserId>(cred.uid);
}

}  // namespace

struct ControlServer::Listener {
    explicit Listener(const asio::any_io_executor& strand) : acceptor(strand), retry(strand) {}
    Result<void> bind(const std::string& path);

    Local::acceptor acceptor;
    asio::steady_timer retry;
    bool bound = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

ControlServer::ControlServer(asio::any_io_executor strand, asio::any_io_executor clients, std::string path,
                             ControlLimits limits)
    : listener_(std::make_unique<Listener>(strand)),
      clients_(std::move(clients)),
      path_(std::move(path)),
      limits_(limits),
      count_(connection_count(limits)) {}

ControlServer::~ControlServer() { close(); }

Result<void> ControlServer::Listener::bind(const std::string& path) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return os_error(ENAMETOOLONG);
    const Local::endpoint endpoint(path);
    error_code ec;
    acceptor.open(Local(), ec);
    if (ec) return error_of(ec);
    acceptor.bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
        // A socket file is there. Only a stale one, on which no server answers, is taken away; a live server
        // keeps its name and this one fails.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return error_of(ec);
        Local::socket probe(acceptor.get_executor());
        error_code probe_ec;
        probe.open(Local(), probe_ec);
        probe.non_blocking(true, probe_ec);  // a server with a full backlog must not hold us up
        probe.connect(endpoint, probe_ec);
        if (probe_ec != asio::error::connection_refused) return error_of(ec);
        ::unlink(path.c_str());
        ec.clear();
        acceptor.bind(endpoint, ec);
    }
    if (ec) return error_of(ec);
    // Every local user's client may talk to the service; only root can create the socket in /run.
    if (::chmod(path.c_str(), 0666) != 0) return os_error(errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) dev = st.st_dev, ino = st.st_ino;
    bound = true;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return error_of(ec);
    return {};
}

asio::awaitable<Error> ControlServer::serve(std::shared_ptr<LanEngine> engine) {
    auto self = shared_from_this();
    auto& listener = *listener_;
    if (auto bound = listener.bind(path_); !bound) co_return std::move(bound).error();

    bool failing = false;
    for (;;) {
        // Each connection is served on a strand of its own, made here in a statement of its own (no temporary
        // stands in a full expression that awaits).
        auto strand = asio::make_strand(clients_);
        auto accept = listener.acceptor.async_accept(strand, use_tuple);
        auto [ec, socket] = co_await std::move(accept);
        if (!listener.acceptor.is_open() || ec == asio::error::operation_aborted)
            co_return Error("control socket closed");
        if (ec) {
            // One client that cannot be taken in must not end the service: wait a moment and accept again.
            if (!failing) log_line("control socket: accepting a client failed: " + error_of(ec).full() + "; retrying");
            failing = true;
            listener.retry.expires_after(kAcceptRetry);
            co_await listener.retry.async_wait(use_tuple);
            continue;
        }
        failing = false;
        // Over a cap the connection is closed at once: waiting in the backlog would only keep others out.
        const auto user = peer_user(socket.native_handle());
        if (!user || !count_->admit(*user)) continue;
        auto exec = socket.get_executor();
        asio::co_spawn(exec, serve_admitted(std::move(socket), engine, count_, *user, limits_.line_timeout),
                       asio::detached);
    }
}

void ControlServer::close() {
    auto& listener = *listener_;
    error_code ec;
    listener.acceptor.close(ec);
    listener.retry.cancel();
    if (!listener.bound) return;
    listener.bound = false;
    // The file may have been replaced meanwhile (by hand, or by a later server): only our own is removed.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == listener.dev && st.st_ino == listener.ino)
        ::unlink(path_.c_str());
}

}  // namespace varkolin::lan
