// The relay ping probe against the stand-in's relay, and against a relay of the test's own on loopback that
// answers as each case wants.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <varkolin/frame.hpp>
#include <varkolin/service_host.hpp>

#include "lan_probe.hpp"
#include "run_coro.hpp"
#include "standin.hpp"

using namespace varkolin::desktop;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::mutex lookups_mutex;
std::vector<std::string> lookups;  // every name this program looked up, in order

bool looked_up(const std::string& name) {
    std::lock_guard lock(lookups_mutex);
    return std::find(lookups.begin(), lookups.end(), name) != lookups.end();
}

}  // namespace

// Every name lookup of this program passes here on its way to the C library's, and is noted.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr) {
        std::lock_guard lock(lookups_mutex);
        lookups.emplace_back(node);
    }
    return next(node, service, hints, res);
}

namespace {

// A UDP relay on 127.0.0.1 that hands every datagram to `answer`: ping number, nonce, bytes in; what to send
// back after how long, if anything.
class TestRelay {
public:
    struct Reply {
        std::chrono::milliseconds delay;
        Bytes bytes;
    };
    using Answer = std::function<std::optional<Reply>(int index, std::uint64_t nonce, const Bytes& datagram)>;

    explicit TestRelay(Answer answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestRelay() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::vector<Bytes> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::uint16_t port = 0;

private:
    void serve() {
        int index = 0;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            std::uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            Bytes datagram(buf, buf + n);
            {
                std::lock_guard lock(mutex_);
                received_.push_back(datagram);
            }
            const std::uint64_t nonce = n >= 11 ? varkolin::frame::read_u64(buf + 3) : 0;
            if (auto reply = answer_(index++, nonce, datagram)) {
                std::this_thread::sleep_for(reply->delay);
                sendto(fd_, reply->bytes.data(), reply->bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    Answer answer_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> received_;
};

// A PROBE_REPLY of `size` bytes echoing `nonce`.
Bytes reply_frame(std::uint64_t nonce, std::size_t size = 11) {
    Bytes out(size, 0xAB);
    out[0] = 0x44;
    out[1] = 0x01;
    out[2] = 0x09;
    varkolin::frame::write_u64(out.data() + 3, nonce);
    return out;
}

const ProbeTimings quick{5, 200ms, 20ms};

std::optional<std::uint32_t> probe(const std::string& host, std::uint16_t port, ProbeTimings t = quick) {
    return varkolin::test::run_coro(lan_probe(host, port, t));
}

TEST(RelayProbe, MeasuresTheStandinRelay) {
    varkolin::test::Standin standin;
    ASSERT_TRUE(standin.up());
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto ms = probe(host, standin.udp_port, ProbeTimings{});
        ASSERT_TRUE(ms) << host;
        EXPECT_LT(*ms, 800u) << host;
    }
}

TEST(RelayProbe, SendsFivePingsWithConsecutiveNoncesAndAnswersTheMedian) {
    // Only the third and fifth pings are answered, after 30 and 50 ms: the answer is the larger of two.
    TestRelay relay([](int i, std::uint64_t nonce, const Bytes&) -> std::optional<TestRelay::Reply> {
        if (i == 2) return TestRelay::Reply{30ms, reply_frame(nonce)};
        if (i == 4) return TestRelay::Reply{50ms, reply_frame(nonce)};
        return std::nullopt;
    });
    auto ms = probe("127.0.0.1", relay.port);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 50u);
    EXPECT_LT(*ms, 500u);  // a reply matched to the wrong PING would count a whole wait
    auto got = relay.received();
    ASSERT_EQ(got.size(), 5u);
    const std::uint64_t base = varkolin::frame::read_u64(got[0].data() + 3);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 11u);
        EXPECT_EQ(got[i][0], 0x44);
        EXPECT_EQ(got[i][1], 0x01);
        EXPECT_EQ(got[i][2], 0x08);
        EXPECT_EQ(varkolin::frame::read_u64(got[i].data() + 3), base + i);
    }
}

TEST(RelayProbe, WhichRepliesCount) {
    struct Case {
        const char* name;
        std::function<Bytes(std::uint64_t)> reply;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"eleven bytes", [](std::uint64_t n) { return reply_frame(n); }, true},
        {"twelve bytes", [](std::uint64_t n) { return reply_frame(n, 12); }, true},
        {"exactly the 64-byte buffer", [](std::uint64_t n) { return reply_frame(n, 64); }, true},
        // Linux would cut it to 64 bytes that pass the rule; it must count as no answer.
        {"longer than the buffer", [](std::uint64_t n) { return reply_frame(n, 65); }, false},
        {"wrong nonce", [](std::uint64_t n) { return reply_frame(n + 1000); }, false},
        {"ten bytes",
         [](std::uint64_t n) {
             auto f = reply_frame(n);
             f.resize(10);
             return f;
         },
         false},
        {"a PONG",
         [](std::uint64_t n) {
             auto f = reply_frame(n);
             f[2] = 0x06;
             return f;
         },
         false},
    };
    for (const auto& c : cases) {
        TestRelay relay([&](int, std::uint64_t nonce, const Bytes&) -> std::optional<TestRelay::Reply> {
            return TestRelay::Reply{0ms, c.reply(nonce)};
        });
        EXPECT_EQ(probe("127.0.0.1", relay.port).has_value(), c.answered) << c.name;
    }
}

TEST(RelayProbe, ALateAnswerToAnEarlierPingIsIgnored) {
    // Every ping answered after 250 ms, past the 200 ms wait: each answer reaches the next ping's wait.
    TestRelay relay([](int, std::uint64_t nonce, const Bytes&) -> std::optional<TestRelay::Reply> {
        return TestRelay::Reply{250ms, reply_frame(nonce)};
    });
    EXPECT_EQ(probe("127.0.0.1", relay.port), std::nullopt);
}

TEST(RelayProbe, SilentAndClosedPortsGiveNull) {
    TestRelay silent([](int, std::uint64_t, const Bytes&) { return std::optional<TestRelay::Reply>(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe("127.0.0.1", silent.port), std::nullopt);
    // Five waits and five pauses.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5 * (200ms + 20ms) - 10ms);
    EXPECT_EQ(silent.received().size(), 5u);

    // Nothing listens: the refusals end each wait early.
    std::uint16_t closed = 0;
    {
        TestRelay gone([](int, std::uint64_t, const Bytes&) { return std::optional<TestRelay::Reply>(); });
        closed = gone.port;
    }
    EXPECT_EQ(probe("127.0.0.1", closed), std::nullopt);
}

TEST(RelayProbe, HostsOutsideTheRuleAndPortZeroSendNothing) {
    TestRelay relay([](int, std::uint64_t nonce, const Bytes&) -> std::optional<TestRelay::Reply> {
        return TestRelay::Reply{0ms, reply_frame(nonce)};
    });
    const std::string service(varkolin::service_host());
    for (const std::string& host : std::vector<std::string>{"LOCALHOST", "localhost.", "127.0.0.2", "::1",
                                                            "relay.example", "", service + ".", "WWW." + service}) {
        EXPECT_EQ(probe(host, relay.port), std::nullopt) << host;
        EXPECT_FALSE(looked_up(host)) << host;  // refused before its name was looked up
    }
    EXPECT_EQ(probe("127.0.0.1", 0), std::nullopt);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(relay.received().empty());
    // The same relay answers an allowed host, by address and by a name that is looked up.
    EXPECT_TRUE(probe("127.0.0.1", relay.port));
    EXPECT_TRUE(probe("localhost", relay.port));
    EXPECT_TRUE(looked_up("localhost"));
}

}  // namespace
