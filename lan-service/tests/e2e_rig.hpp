// The end-to-end rig: two members, each a varkolin-lan in a network namespace of its own, joined by the test relay;
// sockets in those namespaces, and the checks the tests run across the lobby network.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "built_file.hpp"
#include "netns.hpp"
#include "process_harness.hpp"
#include "test_relay.hpp"

using namespace std::chrono_literals;
using harness::Client;
using harness::Process;
using harness::TempDir;
using netns::Namespace;
using nlohmann::json;
using test_relay::Behaviour;
using test_relay::Listeners;
using test_relay::ms;
using test_relay::TestRelay;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace e2e {

inline const std::string kBin = varkolin::test::built_file(VARKOLIN_LAN_BIN);
inline const std::string kPing = "/usr/bin/ping";
inline const std::string kLobbyKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0 to 31
constexpr std::uint16_t kGamePort = 27015;

// The faults of a real network on the relay path.
constexpr int kLossPercent = 10;
constexpr auto kPathDelay = 50ms;
// Pings of one run through those faults, and how many must get through: each crosses a lossy loopback four times
// (to the relay and on, and back), so about 66 % get through on a quiet machine; on a loaded one the relay's own
// hold-back (where the kernel has no netem) loses or delays far more, so a run only has to show the path carries.
constexpr int kPingRun = 20;
constexpr int kPingRunMinReplies = 1;
// How long a service may take to see a relay gone (its keep-alive's silence limit and a period) and to find it
// again once it is back (its tries and back-off).
constexpr auto kNoticeLimit = 20s;
constexpr auto kComebackLimit = 40s;

inline std::string tc_program() { return fs::exists("/usr/sbin/tc") ? "/usr/sbin/tc" : "/sbin/tc"; }
inline std::string nft_program() { return fs::exists("/usr/sbin/nft") ? "/usr/sbin/nft" : "/sbin/nft"; }

// A socket of this process that lives in another network namespace.
class Socket {
public:
    Socket(const Namespace& ns, int type) {
        ns.run([&] { fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0); });
        if (fd_ < 0) return;
        const timeval limit{30, 0};  // every blocking call below gives up after 30 s
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Socket& operator=(Socket&&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

inline sockaddr_in endpoint(const std::string& ip, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    return sa;
}
inline std::string text(const sockaddr_in& sa) {
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(sa.sin_port));
}
inline bool bind_to(const Socket& s, const std::string& ip, std::uint16_t port) {
    const auto sa = endpoint(ip, port);
    return ::bind(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}
inline sockaddr_in local_of(const Socket& s) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    return sa;
}
inline bool send_to(const Socket& s, const std::string& payload, const sockaddr_in& to) {
    return ::sendto(s.fd(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(payload.size());
}

struct Datagram {
    std::string payload;
    sockaddr_in from{};
};
// The next datagram whose payload is `want`; others are passed over. Nothing within 30 s: nullopt.
inline std::optional<Datagram> receive(const Socket& s, const std::string& want) {
    const auto deadline = harness::Clock::now() + 30s;
    while (harness::Clock::now() < deadline) {
        char buf[2048];
        Datagram d;
        socklen_t len = sizeof d.from;
        const ssize_t n = ::recvfrom(s.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&d.from), &len);
        if (n < 0) return std::nullopt;
        d.payload.assign(buf, static_cast<std::size_t>(n));
        if (d.payload == want) return d;
    }
    return std::nullopt;
}
// Whatever comes within the time, or nothing.
inline std::optional<std::string> anything(const Socket& s, std::chrono::milliseconds within) {
    const auto us = std::chrono::microseconds(within).count();
    const timeval limit{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[2048];
    const ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}
inline std::string read_stream(const Socket& s, std::size_t size) {
    std::string out;
    while (out.size() < size) {
        char buf[256];
        const ssize_t n = ::recv(s.fd(), buf, std::min(sizeof buf, size - out.size()), 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// One lobby member: its namespace, address and the varkolin-lan running there.
struct Member {
    Member(std::string name_, std::string address_, std::string ticket_)
        : name(std::move(name_)), address(std::move(address_)), ticket(std::move(ticket_)), ns("vk-e2e") {}
    std::string name, address, ticket;
    Namespace ns;
    fs::path socket;
    std::unique_ptr<Process> process;

    json ask(const json& request) const {
        Client c(socket);
        if (!c.connected() || !c.send(request.dump() + "\n")) return json{{"ok", false}, {"error", "no connection"}};
        const auto line = c.line();
        if (!line) return json{{"ok", false}, {"error", "no reply"}};
        auto reply = json::parse(*line, nullptr, false);
        return reply.is_discarded() ? json{{"ok", false}, {"error", "unreadable reply: " + *line}} : reply;
    }
    json status() const { return ask({{"cmd", "status"}})["status"]; }
    // Waits until the state is `want` (or, with `leave`, anything else); the last status seen.
    json wait_state(const std::string& want, std::chrono::seconds limit, bool leave = false) const {
        json st;
        const auto deadline = harness::Clock::now() + limit;
        do {
            st = status();
            if ((st["state"] == want) != leave) break;
            std::this_thread::sleep_for(100ms);
        } while (harness::Clock::now() < deadline);
        return st;
    }
};

// What a run of pings shows: replies, and their mean round trip.
struct PingRun {
    int replies = 0;
    double mean_rtt_ms = 0;
    std::string output;
};
inline PingRun parse_ping(const std::string& out) {
    PingRun r;
    r.output = out;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"((\d+) received)"))) r.replies = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex(R"(= [0-9.]+/([0-9.]+)/)"))) r.mean_rtt_ms = std::stod(m[1]);
    return r;
}

enum class Path { Udp, WsFallback };
inline void PrintTo(Path p, std::ostream* os) {
    *os << (p == Path::Udp ? "over UDP" : "over the WebSocket, UDP blocked");
}

class LanEndToEnd : public testing::TestWithParam<Path> {
protected:
    // Everything the test makes, torn down in reverse: processes, relay, folder, namespaces.
    struct Rig {
        Member a{"a", "10.77.0.1", "v1.e2e-member-a"};
        Member b{"b", "10.77.0.2", "v1.e2e-member-b"};
        TempDir dir;
        std::unique_ptr<TestRelay> relay;
        ~Rig() {
            a.process.reset();
            b.process.reset();
        }
    };

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: it makes network namespaces and TUN devices";
    }

    // Namespaces up with their loopback, relay listening in both, each member's service started and connected.
    void start(Rig& rig) {
        std::vector<Listeners> places;
        for (Member* m : {&rig.a, &rig.b}) {
            ASSERT_TRUE(m->ns.ok()) << m->ns.error();
            auto lo = varkolin::run_command(netns::ip_program(), {"-n", m->ns.name(), "link", "set", "lo", "up"});
            ASSERT_TRUE(lo.ok()) << lo.error().full();
            Listeners l;
            std::string failure;
            m->ns.run([&] {
                try {
                    l = test_relay::open_listeners();
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            });
            ASSERT_GE(l.udp, 0) << failure;
            places.push_back(l);
        }
        serve_members(rig, places);

        std::size_t place = 0;
        for (Member* m : {&rig.a, &rig.b}) {
            m->socket = rig.dir.path / (m->name + ".sock");
            Process::Options options;
            options.env["VARKOLIN_LAN_PIPE"] = m->socket.string();
            m->process = std::make_unique<Process>(netns::ip_program(),
                                                   std::vector<std::string>{"netns", "exec", m->ns.name(), kBin, "run"},
                                                   rig.dir.path, options);
            Client probe(m->socket);
            ASSERT_TRUE(probe.connected()) << m->process->err();
        }
        // A connect is answered once its first try is over, so both are asked at the same time.
        std::vector<json> replies(2);
        std::vector<std::thread> askers;
        for (Member* m : {&rig.a, &rig.b}) {
            json request = {{"cmd", "connect"},
                            {"lobbyId", 4242},
                            {"address", m->address},
                            {"ticket", m->ticket},
                            {"lobbyKey", kLobbyKey},
                            {"relay",
                             {{"udp", {{"host", "127.0.0.1"}, {"port", rig.relay->udp_port(place)}}},
                              {"ws", rig.relay->ws_url(place)}}}};
            askers.emplace_back([m, &reply = replies[place], request] { reply = m->ask(request); });
            ++place;
        }
        for (auto& t : askers) t.join();
        for (const auto& reply : replies) ASSERT_EQ(reply["ok"], true) << reply.dump();
        for (Member* m : {&rig.a, &rig.b}) {
            json st;
            const auto deadline = harness::Clock::now() + 30s;
            while (harness::Clock::now() < deadline) {
                st = m->status();
                if (st["state"] == "connected") break;
                std::this_thread::sleep_for(50ms);
            }
            ASSERT_EQ(st["state"], "connected") << m->name << ": " << st.dump() << "\n" << m->process->err();
            EXPECT_EQ(st["transport"], GetParam() == Path::Udp ? "udp" : "ws");
            EXPECT_EQ(st["address"], m->address);
            EXPECT_EQ(st["lobbyId"], 4242);
        }
        // Blocked UDP costs each member its three tries before the WebSocket.
        std::size_t udp_hellos = 0;
        for (const auto& f : rig.relay->seen_of(1)) udp_hellos += f.via == varkolin::lan::Transport::Udp;
        if (GetParam() == Path::Udp) {
            EXPECT_EQ(rig.relay->ws_connections(), 0);
        } else {
            EXPECT_EQ(udp_hellos, 6u);
            EXPECT_EQ(rig.relay->ws_connections(), 2);
        }
    }

    // The test relay at `places`, joining both members (UDP silent for the WebSocket path). It knows the members
    // before it reads a frame: after a restart the services' HELLOs may already wait at its listeners, and one
    // answered as by a relay that knows no member would link a service with a token the relay then refuses.
    void serve_members(Rig& rig, const std::vector<Listeners>& places, ms path_delay = ms(0)) {
        rig.relay = std::make_unique<TestRelay>(places, [&](Behaviour& b) {
            b.members = {{rig.a.ticket, 1}, {rig.b.ticket, 2}};
            b.udp_silent = GetParam() == Path::WsFallback;
            b.path_delay = path_delay;
        });
    }

    // The relay ends (its sockets closed, its WebSocket connections dropped) and a new one, which knows no
    // member, listens on the same ports once both services have seen it gone.
    void restart_relay(Rig& rig, ms path_delay) {
        std::vector<test_relay::Ports> ports;
        for (std::size_t place = 0; place < 2; ++place) ports.push_back(rig.relay->ports(place));
        rig.relay.reset();
        for (Member* m : {&rig.a, &rig.b}) {
            const json st = m->wait_state("connected", kNoticeLimit, true);
            ASSERT_NE(st["state"], "connected") << m->name << " never saw the relay gone: " << st.dump();
        }
        std::vector<Listeners> places;
        std::size_t place = 0;
        for (Member* m : {&rig.a, &rig.b}) {
            Listeners l;
            std::string failure;
            m->ns.run([&] {
                try {
                    l = test_relay::open_listeners(ports[place]);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            });
            ASSERT_GE(l.udp, 0) << failure;
            places.push_back(l);
            ++place;
        }
        serve_members(rig, places, path_delay);
    }

    // 10 % loss and 50 ms delay on the relay path: each namespace's loopback carries all of its relay traffic.
    // netem does both where the kernel has it. A kernel without it (some virtual machines') gets the loss from an
    // nftables rule on the loopback and the delay from the relay, which holds back everything it sends; true is
    // returned then.
    static bool impair_relay_path(Rig& rig) {
        bool by_relay = false;
        for (Member* m : {&rig.a, &rig.b}) {
            auto netem = varkolin::run_command(
                tc_program(), {"-n", m->ns.name(), "qdisc", "add", "dev", "lo", "root", "netem", "loss",
                               std::to_string(kLossPercent) + "%", "delay", std::to_string(kPathDelay.count()) + "ms"});
            if (netem) continue;
            EXPECT_THAT(netem.error().full(), HasSubstr("qdisc kind is unknown"));
            const fs::path rules = rig.dir.path / "loss.nft";
            // Dropped on the way in, as a real path loses them: the sender's send succeeds and it never knows.
            std::ofstream(rules) << "table inet vk_faults {\n  chain in {\n"
                                    "    type filter hook input priority 0; policy accept;\n"
                                    "    iifname \"lo\" numgen random mod 100 < "
                                 << kLossPercent << " drop;\n  }\n}\n";
            auto nft = varkolin::run_command(netns::ip_program(),
                                             {"netns", "exec", m->ns.name(), nft_program(), "-f", rules.string()});
            EXPECT_TRUE(nft) << nft.error().full();
            by_relay = true;
        }
        return by_relay;
    }

    static PingRun ping_run(const Member& from, const Member& to, const fs::path& dir) {
        Process p(netns::ip_program(),
                  {"netns", "exec", from.ns.name(), kPing, "-q", "-c", std::to_string(kPingRun), "-i", "0.2", "-W", "2",
                   to.address},
                  dir);
        EXPECT_TRUE(p.wait(30s).has_value()) << from.name << " -> " << to.name;
        return parse_ping(p.out() + p.err());
    }

    // What both services wrote, and their status now, for a failure's message.
    static std::string services_log(Rig& rig) {
        std::string out;
        for (Member* m : {&rig.a, &rig.b})
            out += "\n--- " + m->name + " (" + m->status().dump() + "):\n" + m->process->err();
        return out;
    }

    // Runs of pings until one gets its answers or the comeback limit has passed: on a loaded machine the faults
    // may take every ping of a run.
    static PingRun ping_until_answered(const Member& from, const Member& to, const fs::path& dir) {
        PingRun run = ping_run(from, to, dir);
        for (const auto give_up = harness::Clock::now() + kComebackLimit;
             run.replies < kPingRunMinReplies && harness::Clock::now() < give_up;)
            run = ping_run(from, to, dir);
        return run;
    }

    static void ping(const Member& from, const Member& to, const fs::path& dir) {
        Process p(netns::ip_program(), {"netns", "exec", from.ns.name(), kPing, "-c", "1", "-W", "2", to.address}, dir);
        EXPECT_EQ(p.wait(10s), 0) << from.name << " -> " << to.name << "\n" << p.out() << p.err();
    }

    // A datagram from an ephemeral port of `from` to the game port of `to`, and the answer from that game port
    // back: the answer gets in only through the flow the first one opened.
    static void udp_exchange(const Member& from, const Member& to) {
        SCOPED_TRACE("UDP " + from.name + " -> " + to.name);
        Socket server(to.ns, SOCK_DGRAM);
        ASSERT_TRUE(bind_to(server, to.address, kGamePort)) << std::strerror(errno);
        Socket client(from.ns, SOCK_DGRAM);
        ASSERT_TRUE(bind_to(client, from.address, 0)) << std::strerror(errno);
        const auto client_at = local_of(client);
        ASSERT_NE(ntohs(client_at.sin_port), kGamePort);

        ASSERT_TRUE(send_to(client, "lobby?" + from.name, endpoint(to.address, kGamePort)));
        const auto got = receive(server, "lobby?" + from.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(text(got->from), text(client_at));

        ASSERT_TRUE(send_to(server, "lobby!" + to.name, got->from));
        const auto answer = receive(client, "lobby!" + to.name);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(text(answer->from), to.address + ":" + std::to_string(kGamePort));
    }

    // A TCP connection from an ephemeral port of `from` to the game port of `to`, with data both ways.
    static void tcp_exchange(const Member& from, const Member& to) {
        SCOPED_TRACE("TCP " + from.name + " -> " + to.name);
        Socket listener(to.ns, SOCK_STREAM);
        ASSERT_TRUE(bind_to(listener, to.address, kGamePort)) << std::strerror(errno);
        ASSERT_EQ(::listen(listener.fd(), 1), 0);
        Socket client(from.ns, SOCK_STREAM);
        ASSERT_TRUE(bind_to(client, from.address, 0));
        const auto target = endpoint(to.address, kGamePort);
        ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0)
            << std::strerror(errno);
        Socket served(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_GE(served.fd(), 0) << std::strerror(errno);

        const std::string question(3000, 'q');  // more than one packet at the device's MTU
        const std::string answer = "match found by " + to.name;
        ASSERT_EQ(::send(client.fd(), question.data(), question.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(question.size()));
        EXPECT_EQ(read_stream(served, question.size()), question);
        ASSERT_EQ(::send(served.fd(), answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
        EXPECT_EQ(read_stream(client, answer.size()), answer);
        ::shutdown(client.fd(), SHUT_RDWR);
    }

    // A game's lobby announcement to the network's broadcast address, heard on the other side.
    static void broadcast(const Member& from, const Member& to) {
        SCOPED_TRACE("broadcast " + from.name + " -> " + to.name);
        Socket listener(to.ns, SOCK_DGRAM);
        ASSERT_TRUE(bind_to(listener, "0.0.0.0", kGamePort)) << std::strerror(errno);
        Socket sender(from.ns, SOCK_DGRAM);
        const int one = 1;
        ASSERT_EQ(::setsockopt(sender.fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one), 0);
        ASSERT_TRUE(bind_to(sender, from.address, 0));
        ASSERT_TRUE(send_to(sender, "server here: " + from.name, endpoint("10.77.0.255", kGamePort)));
        const auto got = receive(listener, "server here: " + from.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(text(got->from), text(local_of(sender)));
    }

    // Port 8080 is no game port: the datagram never leaves `from`, and its service counts it as dropped.
    static void non_game_port_dropped(const Member& from, const Member& to) {
        SCOPED_TRACE("port 8080 " + from.name + " -> " + to.name);
        Socket listener(to.ns, SOCK_DGRAM);
        ASSERT_TRUE(bind_to(listener, "0.0.0.0", 8080));
        Socket sender(from.ns, SOCK_DGRAM);
        ASSERT_TRUE(bind_to(sender, from.address, 0));
        const std::uint64_t dropped_before = from.status()["dropped"];

        ASSERT_TRUE(send_to(sender, "web", endpoint(to.address, 8080)));
        std::uint64_t dropped_after = dropped_before;
        const auto deadline = harness::Clock::now() + 30s;
        while (dropped_after == dropped_before && harness::Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            dropped_after = from.status()["dropped"];
        }
        EXPECT_GT(dropped_after, dropped_before);
        // Nothing arrives; the receiver's count is not compared here, since late packets of the earlier TCP
        // exchange (its closing segments) may still be counted meanwhile. The sums at the end cover the counting.
        EXPECT_EQ(anything(listener, 500ms), std::nullopt);
    }
};

}  // namespace e2e
