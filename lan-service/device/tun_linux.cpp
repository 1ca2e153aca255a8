// The device "Varkolin" on Linux: a TUN device (IFF_TUN | IFF_NO_PI, so every read and write is one bare IP
// packet), configured with the `ip` program. `ip` rather than hand-built netlink messages: the settings run once
// per connect, and a failing command's error then names the exact command and the kernel's words.
#include <fcntl.h>
#include <liburing.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "log.hpp"
#include "tun.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"

namespace varkolin::lan {
namespace {

// Debian merged /usr: /usr/bin/ip is the program itself, the other names link to it. Fixed paths only: the
// service runs as root and must not look a program up on anyone's PATH.
std::string ip_program() {
    for (const char* p : {"/usr/bin/ip", "/bin/ip", "/usr/sbin/ip", "/sbin/ip"})
        if (::access(p, X_OK) == 0) return p;
    return "/usr/bin/ip";  // absent: run_command reports that it cannot start it
}

Error errno_error(int e) { return Error(os_error_message(e)); }

// What the device and its reader thread share. The files close when the last of them lets go.
struct Tun {
    int fd = -1;    // the TUN device
    int quit = -1;  // eventfd signalled when the device is released
    std::uint64_t instance = 0;
    std::atomic<bool> released{false};
    std::atomic<bool> reading{false};

    ~Tun() {
        if (fd >= 0) ::close(fd);
        if (quit >= 0) ::close(quit);
    }
};

// Packets read from the device at once, at the most, and the room for each (the device's MTU is far below it; a
// larger packet arrives cut and fails the filter's length check).
constexpr std::size_t kReadBatch = 32;
constexpr std::size_t kReadRoom = 4096;
constexpr std::uint64_t kQuitTag = ~std::uint64_t{0};
constexpr std::uint64_t kCancelTag = kQuitTag - 1;

// Reads through an io_uring: a chain of reads that run one after the other (so the packets keep their order), all
// handed to the kernel in one call, and a poll on the quit event beside them; one wait then takes every packet that
// has come. False (nothing read) when the kernel refuses io_uring: the caller reads one packet at a time.
bool read_loop_uring(Tun& tun, const BurstHandler& sink, std::string& failure) {
    io_uring ring{};
    if (::io_uring_queue_init(kReadBatch * 2, &ring, 0) != 0) return false;
    std::vector<std::uint8_t> room(kReadBatch * kReadRoom);
    auto queue_reads = [&] {
        for (std::size_t i = 0; i < kReadBatch; ++i) {
            io_uring_sqe* sqe = ::io_uring_get_sqe(&ring);
            ::io_uring_prep_read(sqe, tun.fd, room.data() + i * kReadRoom, kReadRoom, 0);
            ::io_uring_sqe_set_data64(sqe, i);
            // Each read starts once the one before it has ended, whatever it read.
            if (i + 1 < kReadBatch) sqe->flags |= IOSQE_IO_HARDLINK;
        }
    };
    io_uring_sqe* quit = ::io_uring_get_sqe(&ring);
    ::io_uring_prep_poll_add(quit, tun.quit, POLLIN);
    ::io_uring_sqe_set_data64(quit, kQuitTag);
    queue_reads();
    std::size_t ended = 0;  // reads of the current chain that have ended
    bool first = true;
    while (!tun.released.load(std::memory_order_relaxed)) {
        const int r = ::io_uring_submit_and_wait(&ring, 1);
        if (r == -EINTR) continue;
        if (r < 0) {
            if (first) {
                ::io_uring_queue_exit(&ring);
                return false;
            }
            failure = "waiting: " + os_error_message(-r);
            break;
        }
        first = false;
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0, seen = 0;
        bool stop = false;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            const std::uint64_t tag = ::io_uring_cqe_get_data64(cqe);
            if (tag == kQuitTag) {
                stop = true;
                continue;
            }
            ++ended;
            if (cqe->res > 0) {
                sink.packet(
                    std::span<const std::uint8_t>(room.data() + tag * kReadRoom, static_cast<std::size_t>(cqe->res)));
            } else if (cqe->res == 0) {
                failure = "the device closed";
                stop = true;
            } else if (cqe->res != -EINTR && cqe->res != -EAGAIN && cqe->res != -ECANCELED) {
                failure = os_error_message(-cqe->res);
                stop = true;
            }
        }
        ::io_uring_cq_advance(&ring, seen);
        if (sink.burst_end) sink.burst_end();
        if (stop) break;
        if (ended == kReadBatch) {
            ended = 0;
            queue_reads();
        }
    }
    // The reads still pending write into `room`: every one of the chain is cancelled and seen to end before the ring
    // and the buffers go. Cancelling is asked again while any is left, since a hard-linked read that follows a
    // cancelled one still starts.
    while (ended < kReadBatch) {
        io_uring_sqe* cancel = ::io_uring_get_sqe(&ring);
        if (cancel) {
            ::io_uring_prep_cancel_fd(cancel, tun.fd, IORING_ASYNC_CANCEL_ALL);
            ::io_uring_sqe_set_data64(cancel, kCancelTag);
        }
        const int r = ::io_uring_submit_and_wait(&ring, 1);
        if (r == -EINTR) continue;
        if (r < 0) {
            // Reads may still land: their buffers stay for good rather than be reused.
            static_cast<void>(new std::vector<std::uint8_t>(std::move(room)));
            break;
        }
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0, seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            const std::uint64_t tag = ::io_uring_cqe_get_data64(cqe);
            if (tag != kQuitTag && tag != kCancelTag) ++ended;
        }
        ::io_uring_cq_advance(&ring, seen);
    }
    ::io_uring_queue_exit(&ring);
    return true;
}

// One read at a time, handed to the sink straight from one buffer that lives as long as the thread; before it
// waits for more, the reader tells the sink that the burst has ended.
void read_loop_plain(Tun& tun, const BurstHandler& sink, std::string& failure) {
    std::vector<std::uint8_t> buffer(65536);
    pollfd fds[2] = {{tun.fd, POLLIN, 0}, {tun.quit, POLLIN, 0}};
    while (!tun.released.load(std::memory_order_relaxed)) {
        const ssize_t n = ::read(tun.fd, buffer.data(), buffer.size());
        if (n > 0) {
            sink.packet(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (sink.burst_end) sink.burst_end();
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                failure = "waiting: " + os_error_message(errno);
                break;
            }
            continue;  // an error on the device shows in the next read
        }
        failure = n == 0 ? "the device closed" : os_error_message(errno);
        break;
    }
}

void read_loop(std::shared_ptr<Tun> tun, BurstHandler sink) {
    std::string failure;
    try {
        if (!read_loop_uring(*tun, sink, failure)) read_loop_plain(*tun, sink, failure);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    tun->reading = false;
    // A release ends the reader quietly; anything else stops outgoing traffic, so it is said.
    if (!tun->released) log_line("tun-read stopped: " + failure + "; the next connect starts it again");
}

// Writes a batch of packets to a device with one system call: each packet one write in an io_uring of the calling
// thread, submitted together. A kernel that refuses io_uring (too old, or turned off) gets plain writes.
class BatchWriter {
public:
    BatchWriter() { ready_ = ::io_uring_queue_init(static_cast<unsigned>(kDeviceBatch), &ring_, 0) == 0; }
    ~BatchWriter() {
        if (ready_) ::io_uring_queue_exit(&ring_);
    }
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    // How many of the packets went (all, or fewer when the ring failed and was given up); the caller writes the
    // rest one by one.
    std::size_t write(int fd, std::span<const std::span<const std::uint8_t>> packets) {
        std::size_t written = 0;
        while (ready_ && written < packets.size()) {
            const std::size_t n = std::min(packets.size() - written, kDeviceBatch);
            for (std::size_t i = 0; i < n; ++i) {
                const auto p = packets[written + i];
                io_uring_sqe* sqe = ::io_uring_get_sqe(&ring_);
                ::io_uring_prep_write(sqe, fd, p.data(), static_cast<unsigned>(p.size()), 0);
                // One after the other, in order, whether the one before went or not.
                if (i + 1 < n) sqe->flags |= IOSQE_IO_HARDLINK;
            }
            std::size_t submitted = 0;
            while (submitted < n) {
                const int r = ::io_uring_submit(&ring_);
                if (r == -EINTR || r == -EAGAIN) continue;
                if (r <= 0) break;
                submitted += static_cast<std::size_t>(r);
            }
            // Every submitted write is collected before its buffer goes back (a packet the device refused is lost,
            // as with write()).
            bool lost_track = false;
            for (std::size_t done = 0; done < submitted;) {
                io_uring_cqe* cqe = nullptr;
                const int r = ::io_uring_wait_cqe(&ring_, &cqe);
                if (r == -EINTR) continue;
                if (r != 0) {
                    lost_track = true;  // completions left unseen: the ring is not used again
                    break;
                }
                ::io_uring_cqe_seen(&ring_, cqe);
                ++done;
            }
            written += submitted;
            if (submitted < n || lost_track) {
                // The kernel refused the ring: given up, the rest goes by write().
                ::io_uring_queue_exit(&ring_);
                ready_ = false;
            }
        }
        return written;
    }

private:
    io_uring ring_{};
    bool ready_ = false;
};

class LinuxTunDevice final : public PacketDevice {
public:
    LinuxTunDevice(BurstHandler sink, TunOptions options)
        : sink_(std::move(sink)), options_(options), ip_(ip_program()) {}

    ~LinuxTunDevice() override {
        if (auto tun = started_.load()) {
            tun->released = true;
            (void)::eventfd_write(tun->quit, 1);
        }
    }

    Result<void> start(std::uint8_t own_octet) override {
        std::uint64_t instance = 0;
        {
            std::lock_guard lock(start_mutex_);
            auto tun = started_.load();
            if (tun && !tun->reading) {
                // The reader died (the device may be gone with it): set the device up again from the beginning.
                started_.store(nullptr);
                tun.reset();
            }
            if (!tun) {
                auto made = first_start();
                if (!made) return std::move(made).error();
                tun = std::move(made.value());
                started_.store(tun);
            }
            instance = tun->instance;
        }
        return set_address(instance, own_octet);
    }

    bool healthy() const override {
        const auto tun = started_.load();
        return tun && tun->reading;
    }

    void write(std::span<const std::uint8_t> packet) override {
        const auto tun = started_.load();
        // A TUN write takes one whole packet; one that cannot be an IPv4 packet is dropped, never cut.
        if (!tun || packet.empty() || packet.size() > 65535) return;
        while (::write(tun->fd, packet.data(), packet.size()) < 0 && errno == EINTR) {
        }
    }

    void write_many(std::span<const std::span<const std::uint8_t>> packets) override {
        const auto tun = started_.load();
        if (!tun || packets.empty()) return;
        // One packet, or packets of a size write() refuses: one by one.
        const bool batch = packets.size() > 1 && std::all_of(packets.begin(), packets.end(),
                                                             [](auto p) { return !p.empty() && p.size() <= 65535; });
        thread_local BatchWriter writer;
        const std::size_t written = batch ? writer.write(tun->fd, packets) : 0;
        for (const auto packet : packets.subspan(written)) write(packet);
    }

private:
    Result<void> retry(const std::function<Result<void>()>& step) const { return retry_setting(options_, step); }

    Result<void> run_ip(const std::vector<std::string>& args) const {
        return retry([&]() -> Result<void> {
            auto out = run_command(ip_, args);
            if (!out) return std::move(out).error();
            return {};
        });
    }

    Result<std::shared_ptr<Tun>> first_start() {
        auto tun = std::make_shared<Tun>();
        tun->fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (tun->fd < 0) return errno_error(errno).context("opening /dev/net/tun").context("creating the adapter");
        ifreq ifr{};
        ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(ifr.ifr_name, kDeviceName, IFNAMSIZ - 1);
        // After a dead reader, a write still in flight may hold the old device open for a moment (EBUSY).
        int tries = options_.tries;
        while (::ioctl(tun->fd, TUNSETIFF, &ifr) != 0) {
            if (errno != EBUSY || --tries <= 0) return errno_error(errno).context("creating the adapter");
            std::this_thread::sleep_for(options_.retry_pause);
        }
        tun->quit = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (tun->quit < 0) return errno_error(errno).context("creating the adapter");

        // Before the link goes up, so the kernel never sends its own IPv6 traffic (router and multicast
        // solicitations) into the lobby's filter.
        if (auto r = retry([] { return disable_ipv6(); }); !r) return std::move(r).error();
        if (auto r = run_ip({"link", "set", "dev", kDeviceName, "mtu", std::to_string(kDeviceMtu), "up"}); !r)
            return std::move(r).error();

        tun->instance = ++instances_;
        tun->reading = true;
        try {
            std::thread reader(read_loop, tun, sink_);
            ::pthread_setname_np(reader.native_handle(), "tun-read");
            reader.detach();
        } catch (const std::system_error& e) {
            tun->reading = false;
            return Error(e.what()).context("starting the reader");
        }
        log_line(std::string("adapter ") + kDeviceName + " up");
        return tun;
    }

    static Result<void> disable_ipv6() {
        // A kernel without IPv6 has no such setting, and nothing to turn off.
        if (::access("/proc/sys/net/ipv6", F_OK) != 0) return {};
        const std::string path = std::string("/proc/sys/net/ipv6/conf/") + kDeviceName + "/disable_ipv6";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return errno_error(errno).context("turning IPv6 off on " + std::string(kDeviceName));
        const bool ok = ::write(fd, "1\n", 2) == 2;
        const int e = errno;
        ::close(fd);
        if (!ok) return errno_error(e).context("turning IPv6 off on " + std::string(kDeviceName));
        return {};
    }

    // The address with its /24 prefix route at the low-priority metric. The old address goes first, so the
    // device never answers for two lobby addresses.
    Result<void> set_address(std::uint64_t instance, std::uint8_t octet) {
        std::lock_guard lock(address_mutex_);
        if (configured_instance_ == instance && configured_octet_ == octet) return {};
        const std::string address = lan_address(octet);
        // Until the new address stands the device has none: a failed step is retried by the next start.
        configured_instance_ = 0;
        if (auto r = run_ip({"-4", "address", "flush", "dev", kDeviceName}); !r) return r;
        if (auto r = run_ip({"address", "replace", address + "/24", "broadcast", "10.77.0.255", "metric",
                             std::to_string(kDeviceMetric), "dev", kDeviceName});
            !r)
            return r;
        configured_instance_ = instance;
        configured_octet_ = octet;
        log_line("adapter address " + address);
        return {};
    }

    const BurstHandler sink_;
    const TunOptions options_;
    const std::string ip_;

    std::mutex start_mutex_;       // one first start at a time
    std::uint64_t instances_ = 0;  // under start_mutex_
    std::atomic<std::shared_ptr<Tun>> started_;

    std::mutex address_mutex_;
    std::uint64_t configured_instance_ = 0;  // 0: no address set by this device yet
    std::uint8_t configured_octet_ = 0;
};

}  // namespace

std::shared_ptr<PacketDevice> make_tun_device(BurstHandler sink, TunOptions options) {
    return std::make_shared<LinuxTunDevice>(std::move(sink), options);
}

std::shared_ptr<PacketDevice> make_tun_device(PacketHandler sink, TunOptions options) {
    return make_tun_device(BurstHandler{std::move(sink), {}}, options);
}

}  // namespace varkolin::lan
