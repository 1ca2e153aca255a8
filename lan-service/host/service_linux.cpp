#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "log.hpp"
#include "service.hpp"
#include "texts.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin::lan {

namespace {

// The service manager's notification socket (sd_notify protocol): a datagram socket named by NOTIFY_SOCKET,
// a path or, after "@", an abstract name.
class Notifier {
public:
    static Result<Notifier> from_environment() {
        const char* env = std::getenv("NOTIFY_SOCKET");
        if (!env || !*env) return Error("not started by the service manager (NOTIFY_SOCKET is not set)");
        std::string address = env;
        if (address.size() >= sizeof(sockaddr_un::sun_path) || (address[0] != '/' && address[0] != '@'))
            return Error("NOTIFY_SOCKET is not a socket address: " + address);
        if (address[0] == '@') address[0] = '\0';
        // Programs the service runs are no services of their own.
        ::unsetenv("NOTIFY_SOCKET");
        return Notifier(std::move(address));
    }

    Result<void> send(std::string_view message) const {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return os_error(errno);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, address_.data(), address_.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
        const ssize_t n =
            ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), len);
        const int err = errno;
        ::close(fd);
        if (n < 0) return os_error(err);
        return {};
    }

private:
    explicit Notifier(std::string address) : address_(std::move(address)) {}
    std::string address_;
};

}  // namespace

Result<void> run_service(const EngineFactory& make_engine, const ServeOptions& options) {
    auto notifier = Notifier::from_environment();
    if (!notifier) return std::move(notifier).error().context(text::kSystemCall);

    open_log_at(options.log_path);
    log_line(std::string("service ") + kLanVersion + " starting");

    // Readiness is told once SIGTERM is caught, so a stop right after it is not lost.
    bool served = false;
    Result<void> result = run_serve_loop(2, make_engine, options, SIGTERM, [&](const StopSignal&) -> Result<void> {
        if (auto r = notifier->send("READY=1"); !r) return std::move(r).error().context(text::kSystemCall);
        served = true;
        return {};
    });
    if (served) {
        log_line("service stopped");
        if (auto r = notifier->send("STOPPING=1"); !r) result = std::move(r).error().context(text::kSystemCall);
    }
    if (!result) log_line("service failed: " + result.error().full());
    // The service manager reads the exit status: a failed run ends as one.
    return result;
}

}  // namespace varkolin::lan
