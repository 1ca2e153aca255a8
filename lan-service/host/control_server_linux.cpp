#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "control_protocol.hpp"
#include "control_server.hpp"
#include "log.hpp"
#include "texts.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin::lan {

// ---------------------------------------------------------------- server

std::atomic<std::uint64_t> last_activity{0};

std::uint64_t unix_seconds_now() {
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::size_t connection_cap(const ControlLimits& limits, std::uint64_t open_files) {
    const std::uint64_t spare = open_files > limits.reserved_descriptors ? open_files - limits.reserved_descriptors : 0;
    return std::max<std::size_t>(1, std::min<std::uint64_t>(limits.max_connections, spare));
}

bool ConnectionCount::admit(UserId user) {
    std::lock_guard lock(mutex_);
    auto& mine = per_user_[user];
    // Past the open places only root, and a user with nothing open yet, may take one of the reserve.
    const bool reserve = user == kRootUser || mine == 0;
    const std::size_t cap = reserve ? total_cap_ : total_cap_ - reserved_;
    if (total_ >= cap || mine >= per_user_cap_) {
        if (mine == 0) per_user_.erase(user);
        return false;
    }
    ++mine;
    ++total_;
    return true;
}

void ConnectionCount::release(UserId user) {
    std::lock_guard lock(mutex_);
    const auto it = per_user_.find(user);
    if (it == per_user_.end()) return;
    if (--it->second == 0) per_user_.erase(it);
    --total_;
}

std::size_t ConnectionCount::open() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::uint64_t raise_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised{lim.rlim_max, lim.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(lim.rlim_cur);
}

std::string socket_path() {
    const char* env = std::getenv("VARKOLIN_LAN_PIPE");
    return env && *env ? std::string(env) : std::string(kSocketPath);
}

namespace {

using Local = asio::local::stream_protocol;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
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

// Serves an admitted connection and gives its place back when it ends.
asio::awaitable<void> serve_admitted(Local::socket socket, std::shared_ptr<LanEngine> engine,
                                     std::shared_ptr<ConnectionCount> count, UserId user,
                                     std::chrono::milliseconds line_timeout) {
    struct Release {
        ConnectionCount& count;
        UserId user;
        ~Release() { count.release(user); }
    } release{*count, user};
    co_await handle_control_client(std::move(socket), std::move(engine), user, line_timeout);
}

}  // namespace

ControlServer::ControlServer(asio::any_io_executor strand, asio::any_io_executor clients, std::string path,
                             ControlLimits limits)
    : acceptor_(strand),
      clients_(std::move(clients)),
      retry_(strand),
      path_(std::move(path)),
      limits_(limits),
      count_(std::make_shared<ConnectionCount>(connection_cap(limits, raise_descriptor_limit()), limits.max_per_user,
                                               limits.reserved_connections)) {}

ControlServer::~ControlServer() { close(); }

Result<void> ControlServer::bind() {
    if (path_.size() >= sizeof(sockaddr_un::sun_path)) return os_error(ENAMETOOLONG);
    const Local::endpoint endpoint(path_);
    error_code ec;
    acceptor_.open(Local(), ec);
    if (ec) return error_of(ec);
    acceptor_.bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
        // A socket file is there. Only a stale one, on which no server answers, is taken away; a live server
        // keeps its name and this one fails.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return error_of(ec);
        Local::socket probe(acceptor_.get_executor());
        error_code probe_ec;
        probe.open(Local(), probe_ec);
        probe.non_blocking(true, probe_ec);  // a server with a full backlog must not hold us up
        probe.connect(endpoint, probe_ec);
        if (probe_ec != asio::error::connection_refused) return error_of(ec);
        ::unlink(path_.c_str());
        ec.clear();
        acceptor_.bind(endpoint, ec);
    }
    if (ec) return error_of(ec);
    // Every local user's client may talk to the service; only root can create the socket in /run.
    if (::chmod(path_.c_str(), 0666) != 0) return os_error(errno);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) dev_ = st.st_dev, ino_ = st.st_ino;
    bound_ = true;
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return error_of(ec);
    return {};
}

asio::awaitable<Error> ControlServer::serve(std::shared_ptr<LanEngine> engine) {
    auto self = shared_from_this();
    if (auto bound = bind(); !bound) co_return std::move(bound).error();

    bool failing = false;
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(clients_), use_tuple);
        if (!acceptor_.is_open() || ec == asio::error::operation_aborted) co_return Error("control socket closed");
        if (ec) {
            // One client that cannot be taken in must not end the service: wait a moment and accept again.
            if (!failing) log_line("control socket: accepting a client failed: " + error_of(ec).full() + "; retrying");
            failing = true;
            retry_.expires_after(kAcceptRetry);
            co_await retry_.async_wait(use_tuple);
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
    error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    if (!bound_) return;
    bound_ = false;
    // The file may have been replaced meanwhile (by hand, or by a later server): only our own is removed.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

asio::awaitable<void> handle_control_client(Local::socket socket, std::shared_ptr<LanEngine> engine, UserId peer,
                                            std::chrono::milliseconds line_timeout) {
    std::string buffer;
    std::array<char, 8192> chunk;
    asio::steady_timer deadline(socket.get_executor());
    for (;;) {
        std::size_t lf;
        deadline.expires_after(line_timeout);
        while ((lf = buffer.find('\n')) == std::string::npos) {
            // Over-long lines and lines cut off by the end of input are not answered.
            if (buffer.size() >= kMaxLine) co_return;
            const std::size_t want = std::min(chunk.size(), kMaxLine - buffer.size());
            auto read = socket.async_read_some(asio::buffer(chunk.data(), want), use_tuple);
            auto expiry = deadline.async_wait(use_tuple);
            auto race = std::move(read) || std::move(expiry);
            auto outcome = co_await std::move(race);
            // A line that does not come whole in time is not waited for any longer.
            if (outcome.index() != 0) co_return;
            auto [ec, n] = std::get<0>(outcome);
            if (ec) co_return;
            buffer.append(chunk.data(), n);
        }
        const std::string line = buffer.substr(0, lf + 1);
        buffer.erase(0, lf + 1);
        if (!valid_utf8(line)) co_return;
        last_activity.store(unix_seconds_now());

        std::string reply;
        auto request = parse_request(trim_line(line));
        if (!request) {
            reply = error_reply(text::kBadRequestPrefix + request.error().full(), engine->status());
        } else {
            Result<LanStatus> outcome = LanStatus{};
            if (std::holds_alternative<request::Status>(*request)) {
                outcome = engine->status();
            } else if (auto* c = std::get_if<request::Connect>(&*request)) {
                outcome = co_await engine->connect(std::move(c->request), peer);
            } else if (auto* r = std::get_if<request::Refresh>(&*request)) {
                outcome = co_await engine->refresh(std::move(r->ticket), peer);
            } else {
                outcome = co_await engine->disconnect(peer);
            }
            // A failure carries the status as it is after the failure.
            reply = outcome ? ok_reply(*outcome) : error_reply(outcome.error().full(), engine->status());
        }
        // A client that does not take its replies (a full socket buffer) is not waited for any longer than for a
        // line: it would hold its place for good.
        deadline.expires_after(line_timeout);
        auto write = asio::async_write(socket, asio::buffer(reply), use_tuple);
        auto expiry = deadline.async_wait(use_tuple);
        auto race = std::move(write) || std::move(expiry);
        auto written = co_await std::move(race);
        if (written.index() != 0 || std::get<0>(std::get<0>(written))) co_return;
    }
}

}  // namespace varkolin::lan
