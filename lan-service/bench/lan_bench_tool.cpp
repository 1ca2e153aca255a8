// The helpers of lan_bench.sh (run by hand, as root):
//   relay NS_A NS_B            the tests' relay, listening on 127.0.0.1 inside both named network namespaces, with
//                              the members "v1.bench-a" (.1) and "v1.bench-b" (.2); prints "ports UDP_A UDP_B" and
//                              runs until its standard input closes.
//   lean-relay NS_A NS_B       the same members on a lean relay of UDP only (HELLO, FORWARD, PING and nothing else,
//                              no record of frames), for rates where the tests' relay is the narrowest point.
//   ask SOCKET JSON            one request line to a service's control socket; prints the reply line.
//   send IP PORT RATE SECONDS SIZE
//                              UDP datagrams of SIZE bytes to IP:PORT, RATE a second (0: as fast as it can) for
//                              SECONDS; prints "sent N".
//   recv IP PORT SECONDS       counts the datagrams that reach IP:PORT within SECONDS (ending early after a second
//                              of silence once some have come); prints "received N".
//   notify PATH                a service manager's notification socket at PATH for `varkolin-lan service`: takes
//                              its messages and drops them; prints "ready" and runs until it is ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process_harness.hpp"
#include "test_relay.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A datagram socket's receive buffer for a burst at the highest rates measured.
constexpr int kBenchSocketBuffer = 8 << 20;

// The test relay without its memory of every frame: a benchmark's flood would fill it.
class BenchRelay : public test_relay::TestRelay {
public:
    using TestRelay::TestRelay;
    void forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
};

test_relay::Listeners listeners_in(const std::string& ns) {
    test_relay::Listeners l;
    std::thread t([&] {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return;
        ::close(fd);
        l = test_relay::open_listeners();
    });
    t.join();
    return l;
}

int relay(const std::string& a, const std::string& b) {
    const auto la = listeners_in(a), lb = listeners_in(b);
    if (la.udp < 0 || lb.udp < 0) {
        std::fprintf(stderr, "cannot listen in %s and %s\n", a.c_str(), b.c_str());
        return 1;
    }
    BenchRelay relay(std::vector<test_relay::Listeners>{la, lb});
    relay.configure([](test_relay::Behaviour& behaviour) {
        behaviour.members = {{"v1.bench-a", 1}, {"v1.bench-b", 2}};
    });
    std::printf("ports %u %u\n", relay.udp_port(0), relay.udp_port(1));
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        done = true;
    });
    while (!done) {
        std::this_thread::sleep_for(200ms);
        relay.forget();
    }
    reader.join();
    return 0;
}

// One relay socket per namespace; a member's route is the socket and address its HELLO came from. A DELIVER is
// the FORWARD's sealed bytes behind a four-byte header, built in place of the FORWARD's own header.
int lean_relay(const std::string& a, const std::string& b) {
    namespace frame = varkolin::frame;
    const std::map<std::string, std::uint8_t> members{{"v1.bench-a", 1}, {"v1.bench-b", 2}};
    int fds[2] = {listeners_in(a).udp, listeners_in(b).udp};
    if (fds[0] < 0 || fds[1] < 0) return 1;
    for (int fd : fds) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBenchSocketBuffer, sizeof kBenchSocketBuffer);
    struct Route {
        int fd = -1;
        sockaddr_in peer{};
    };
    std::array<Route, 256> routes{};
    auto port_of = [](int fd) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    };
    std::printf("ports %u %u\n", port_of(fds[0]), port_of(fds[1]));
    std::fflush(stdout);
    // Datagrams are taken and forwarded in batches (recvmmsg, then one sendmmsg per socket), so the relay's own
    // system calls per packet do not cap the rates it carries.
    constexpr std::size_t kBatch = 64, kDatagram = 2048;
    std::vector<std::array<std::uint8_t, kDatagram>> buffers(kBatch);
    std::array<iovec, kBatch> in_iov{};
    std::array<mmsghdr, kBatch> in{};
    std::array<sockaddr_in, kBatch> from{};
    struct Out {
        std::array<iovec, kBatch * 2> iov{};
        std::array<mmsghdr, kBatch * 2> msgs{};
        unsigned n = 0;
    };
    std::array<Out, 2> out;
    pollfd polls[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {0, POLLIN, 0}};
    auto reply = [](int fd, const sockaddr_in& to, const test_relay::Bytes& f) {
        ::sendto(fd, f.data(), f.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    auto flush = [&] {
        for (std::size_t k = 0; k < out.size(); ++k) {
            for (unsigned sent = 0; sent < out[k].n;) {
                const int r = ::sendmmsg(fds[k], out[k].msgs.data() + sent, out[k].n - sent, MSG_DONTWAIT);
                if (r <= 0) break;
                sent += static_cast<unsigned>(r);
            }
            out[k].n = 0;
        }
    };
    while (::poll(polls, 3, -1) >= 0 && !(polls[2].revents & (POLLIN | POLLHUP))) {
        for (int i = 0; i < 2; ++i) {
            if (!(polls[i].revents & POLLIN)) continue;
            for (int round = 0; round < 8; ++round) {
                for (std::size_t m = 0; m < kBatch; ++m) {
                    in_iov[m] = {buffers[m].data(), kDatagram};
                    in[m] = {};
                    in[m].msg_hdr.msg_iov = &in_iov[m];
                    in[m].msg_hdr.msg_iovlen = 1;
                    in[m].msg_hdr.msg_name = &from[m];
                    in[m].msg_hdr.msg_namelen = sizeof from[m];
                }
                const int got = ::recvmmsg(fds[i], in.data(), kBatch, MSG_DONTWAIT, nullptr);
                if (got <= 0) break;
                for (int m = 0; m < got; ++m) {
                    std::uint8_t* f = buffers[m].data();
                    const std::size_t size = in[m].msg_len;
                    if (size < 3) continue;
                    if (f[2] == 1 && size >= 5) {
                        const auto it = members.find(std::string(f + 5, f + size));
                        if (it == members.end()) continue;
                        routes[it->second] = {fds[i], from[m]};
                        reply(fds[i], from[m], test_relay::welcome(test_relay::member_token(it->second), it->second));
                    } else if (f[2] == 3 && size >= frame::kForwardHeader) {
                        const std::uint8_t sender = f[18], dest = f[19];
                        const auto token = test_relay::member_token(sender);
                        if (routes[sender].fd < 0 || !std::equal(token.begin(), token.end(), f + 3)) continue;
                        std::uint8_t* frame_out = f + frame::kForwardHeader - 4;
                        frame_out[0] = 0x44, frame_out[1] = 0x01, frame_out[2] = 0x04, frame_out[3] = sender;
                        const std::size_t n_out = size - frame::kForwardHeader + 4;
                        for (std::size_t o = 1; o < routes.size() - 1; ++o) {
                            if (o == sender || routes[o].fd < 0 || (dest != 255 && dest != o)) continue;
                            Out& q = out[routes[o].fd == fds[0] ? 0 : 1];
                            if (q.n == q.msgs.size()) flush();
                            q.iov[q.n] = {frame_out, n_out};
                            q.msgs[q.n] = {};
                            q.msgs[q.n].msg_hdr.msg_iov = &q.iov[q.n];
                            q.msgs[q.n].msg_hdr.msg_iovlen = 1;
                            q.msgs[q.n].msg_hdr.msg_name = &routes[o].peer;
                            q.msgs[q.n].msg_hdr.msg_namelen = sizeof routes[o].peer;
                            ++q.n;
                        }
                    } else if (f[2] == 5 && size == frame::kPingSize) {
                        reply(fds[i], from[m], test_relay::pong(frame::read_u64(f + 19)));
                    }
                }
                flush();  // the buffers are reused by the next recvmmsg
                if (static_cast<std::size_t>(got) < kBatch) break;
            }
        }
    }
    return 0;
}

int ask(const std::string& socket, const std::string& json) {
    harness::Client client(socket);
    if (!client.connected() || !client.send(json + "\n")) return 1;
    const auto line = client.line(20000ms);
    if (!line) return 1;
    std::printf("%s\n", line->c_str());
    return 0;
}

sockaddr_in endpoint(const std::string& ip, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    return sa;
}

int send(const std::string& ip, int port, long rate, double seconds, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kBenchSocketBuffer, sizeof kBenchSocketBuffer);
    const auto to = endpoint(ip, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 1;
    std::vector<char> payload(size, 'x');
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long sent = 0;
    for (auto now = start; now < end; now = Clock::now()) {
        // Paced in steps of a millisecond: the packets due by now go out, then a sleep to the next step.
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const long due = rate > 0 ? static_cast<long>(elapsed * static_cast<double>(rate)) + 1 : sent + 64;
        while (sent < due) {
            if (::send(fd, payload.data(), payload.size(), 0) < 0 && errno != ENOBUFS && errno != EAGAIN &&
                errno != ECONNREFUSED)
                return 1;
            ++sent;
        }
        if (rate > 0) std::this_thread::sleep_until(now + 1ms);
    }
    std::printf("sent %ld\n", sent);
    return 0;
}

int recv(const std::string& ip, int port, double seconds) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBenchSocketBuffer, sizeof kBenchSocketBuffer);
    const auto at = endpoint(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        return 1;
    }
    const timeval tick{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    long received = 0;
    auto last = Clock::now();
    std::vector<char> buffer(65536);
    while (Clock::now() < end) {
        if (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
            ++received;
            last = Clock::now();
        } else if (received > 0 && Clock::now() - last > 1s) {
            break;
        }
    }
    std::printf("received %ld\n", received);
    return 0;
}

}  // namespace

int notify(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof sa.sun_path) return 1;
    std::copy(path.begin(), path.end(), sa.sun_path);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    std::array<char, 4096> message;
    for (;;) (void)::recv(fd, message.data(), message.size(), 0);
}

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "relay") return relay(a[1], a[2]);
    if (a.size() == 3 && a[0] == "lean-relay") return lean_relay(a[1], a[2]);
    if (a.size() == 3 && a[0] == "ask") return ask(a[1], a[2]);
    if (a.size() == 6 && a[0] == "send")
        return send(a[1], std::stoi(a[2]), std::stol(a[3]), std::stod(a[4]), std::stoul(a[5]));
    if (a.size() == 4 && a[0] == "recv") return recv(a[1], std::stoi(a[2]), std::stod(a[3]));
    if (a.size() == 2 && a[0] == "notify") return notify(a[1]);
    std::fputs(
        "usage: lan_bench_tool relay NS_A NS_B | lean-relay NS_A NS_B | ask SOCKET JSON | send IP PORT RATE SECONDS "
        "SIZE | recv IP PORT SECONDS | notify PATH\n",
        stderr);
    return 2;
}
