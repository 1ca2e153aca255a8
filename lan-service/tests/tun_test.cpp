// The real TUN device, brought up inside a network namespace that each test makes and always removes. Needs root.
#include "tun.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "log.hpp"
#include "netns.hpp"

namespace fs = std::filesystem;
using namespace varkolin::lan;
using varkolin::run_command;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using netns::Namespace;

namespace {

// Chosen once, when the program starts.
const std::string kIp = fs::exists("/usr/bin/ip") ? "/usr/bin/ip" : "/bin/ip";

// Reads the file whole as it is now; a missing file gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A failure gives text starting with ERROR, which the tests detect with rfind("ERROR", 0). A
// command that prints nothing gives an empty string, which the tests take as success.
std::string ip(const std::vector<std::string>& args) {
    auto out = run_command(kIp, args);
    return out ? *out : "ERROR " + out.error().full();
}

// Keeps every packet the device hands over.
class Capture {
public:
    // The reader thread may outlive a test by a moment, so the handler shares ownership.
    static PacketHandler handler(const std::shared_ptr<Capture>& self) {
        // The device calls this from its reader thread, so each copy is made under the lock and
        // every waiter is woken.
        return [self](std::span<const std::uint8_t> p) {
            std::lock_guard lock(self->mutex_);
            self->packets_.emplace_back(p.begin(), p.end());
            self->cv_.notify_all();
        };
    }
    // The first packet (from now on) that `match` accepts.
    std::optional<Bytes> wait_for(const std::function<bool(const Bytes&)>& match, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<Bytes> found;
        // The predicate runs once before any wait, so packets kept earlier count. If limit passes
        // first, found stays empty.
        cv_.wait_for(lock, limit, [&] {
            // seen_ moves past every packet looked at, matching or not, so packets before a match
            // are never looked at again. Example: with "out 1" kept before "out 0", waiting for
            // "out 0" passes "out 1", and a later wait for "out 1" can never find it. That is how
            // the burst test checks order.
            for (; seen_ < packets_.size(); ++seen_)
                if (match(packets_[seen_])) {
                    found = packets_[seen_++];
                    return true;
                }
            return false;
        });
        return found;
    }
    // A copy, so the caller reads it without holding the lock.
    std::vector<Bytes> all() {
        std::lock_guard lock(mutex_);
        return packets_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Bytes> packets_;
    // Index of the first packet that no wait_for has looked at yet; shared by all waits.
    std::size_t seen_ = 0;
};

// Big-endian, the byte order of IP and UDP headers.
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// An IPv4 UDP packet on the lobby network with a correct header checksum (no UDP checksum).
Bytes udp_packet(std::uint8_t src, std::uint16_t sport, std::uint8_t dst, std::uint16_t dport, std::string_view data) {
    // 28 is the 20-byte IPv4 header without options plus the 8-byte UDP header, so a 5-byte
    // payload gives 33.
    const std::size_t total = 28 + data.size();
    Bytes p(total);
    // 0x45 means version 4 with a header of five 32-bit words. Identification, flags and fragment
    // offset stay zero.
    p[0] = 0x45;
    p[2] = static_cast<std::uint8_t>(total >> 8), p[3] = static_cast<std::uint8_t>(total);
    // TTL 64; protocol 17 is UDP.
    p[8] = 64, p[9] = 17;
    const std::uint8_t s[4] = {10, 77, 0, src}, d[4] = {10, 77, 0, dst};
    std::copy(s, s + 4, p.begin() + 12);
    std::copy(d, d + 4, p.begin() + 16);
    // The ten header words are summed while the checksum field is still zero, carries are folded
    // back into 16 bits, and the result is inverted.
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += be16(&p[i]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    const auto check = static_cast<std::uint16_t>(~sum);
    p[10] = static_cast<std::uint8_t>(check >> 8), p[11] = static_cast<std::uint8_t>(check);
    p[20] = static_cast<std::uint8_t>(sport >> 8), p[21] = static_cast<std::uint8_t>(sport);
    p[22] = static_cast<std::uint8_t>(dport >> 8), p[23] = static_cast<std::uint8_t>(dport);
    // The UDP length covers its 8-byte header and the payload. Bytes 26-27 stay zero, which for
    // UDP over IPv4 means no checksum.
    const std::size_t udp_len = 8 + data.size();
    p[24] = static_cast<std::uint8_t>(udp_len >> 8), p[25] = static_cast<std::uint8_t>(udp_len);
    std::copy(data.begin(), data.end(), p.begin() + 28);
    return p;
}

// A UDP datagram with this destination port and payload, read from the device.
std::function<bool(const Bytes&)> udp_to(std::uint8_t dst, std::uint16_t dport, std::string_view data) {
    // Checks the length, IPv4 with a 20-byte header, UDP, destination 10.77.0.dst, the port and
    // the payload, but not the source, which the tests check separately.
    return [=](const Bytes& p) {
        return p.size() == 28 + data.size() && p[0] == 0x45 && p[9] == 17 && p[16] == 10 && p[17] == 77 && p[18] == 0 &&
               p[19] == dst && be16(&p[22]) == dport &&
               std::string_view(reinterpret_cast<const char*>(&p[28]), data.size()) == data;
    };
}

sockaddr_in lan_endpoint(std::uint8_t octet, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x0A4D0000u | octet);
    return a;
}

struct Socket {
    // SOCK_CLOEXEC keeps the socket from programs run through exec. A failed socket() leaves fd at
    // -1, which the destructor skips.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Sends from the namespace towards another lobby member, which routes the datagram into the device.
void send_udp(std::uint8_t dst, std::uint16_t port, std::string_view data) {
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    Socket s;
    const auto to = lan_endpoint(dst, port);
    ASSERT_EQ(::sendto(s.fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(data.size()))
        << std::strerror(errno);
}

class TunDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests skipped here never run their bodies.
        if (::geteuid() != 0) GTEST_SKIP() << "the TUN device and network namespaces need root";
        ASSERT_TRUE(ns_.ok()) << ns_.error();
        // Removing any earlier file first means log() holds only this test's lines, which some
        // tests compare exactly.
        log_path_ = fs::temp_directory_path() / ("vk-tun-" + std::to_string(::getpid()) + ".log");
        fs::remove(log_path_);
        open_log_at(log_path_.string());
    }
    void TearDown() override { fs::remove(log_path_); }

    std::string log() const { return slurp(log_path_); }
    // Polls every 20 ms until text appears or limit passes, for lines another thread writes at an
    // unknown moment.
    bool log_shows(const std::string& text, std::chrono::milliseconds limit = 30s) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    Namespace ns_;
    fs::path log_path_;
    // Shared so that the handler's copy keeps it alive if the reader calls after the fixture has
    // gone.
    std::shared_ptr<Capture> capture_ = std::make_shared<Capture>();
};

TEST_F(TunDeviceTest, ComesUpConfiguredAndCarriesPacketsBothWays) {
    // The device, the ip commands and the sockets all act inside the test's own namespace.
    ns_.run([&] {
        auto device = make_tun_device(Capture::handler(capture_));
        device->write(udp_packet(2, 27015, 1, 27016, "early"));  // before any start: lost, no harm
        // Used at the end to wait out the kernel's early IPv6 traffic.
        const auto started = std::chrono::steady_clock::now();
        auto r = device->start(1);
        ASSERT_TRUE(r.ok()) << r.error().full();

        const auto lines = log();
        EXPECT_NE(lines.find(" adapter Varkolin up\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find(" adapter address 10.77.0.1\n"), std::string::npos) << lines;
        // The up line must come before the address line.
        EXPECT_LT(lines.find("adapter Varkolin up"), lines.find("adapter address"));

        const auto addr = ip({"-o", "-4", "address", "show", "dev", "Varkolin"});
        EXPECT_NE(addr.find("inet 10.77.0.1/24 "), std::string::npos) << addr;
        EXPECT_NE(addr.find(" brd 10.77.0.255 "), std::string::npos) << addr;
        const auto link = ip({"-o", "link", "show", "dev", "Varkolin"});
        EXPECT_NE(link.find(" mtu 1280 "), std::string::npos) << link;
        EXPECT_NE(link.find(",UP"), std::string::npos) << link;
        const auto route = ip({"route", "show", "dev", "Varkolin"});
        EXPECT_NE(route.find("10.77.0.0/24 proto kernel scope link src 10.77.0.1 metric 9000"), std::string::npos)
            << route;
        // No IPv6 address, and IPv6 turned off on the link.
        EXPECT_EQ(ip({"-6", "address", "show", "dev", "Varkolin"}), "");
        EXPECT_EQ(slurp("/proc/sys/net/ipv6/conf/Varkolin/disable_ipv6"), "1\n");

        // Out: the namespace's datagram to another member is read from the device and handed to the sink.
        send_udp(2, 27015, "to member two");
        const auto out = capture_->wait_for(udp_to(2, 27015, "to member two"), 30s);
        ASSERT_TRUE(out) << "nothing read from the device";
        // The source read from the device is the address start(1) gave, 10.77.0.1.
        EXPECT_EQ((*out)[12], 10);
        EXPECT_EQ((*out)[15], 1);  // sent from the own address

        // In: a packet written to the device reaches a socket in the namespace.
        Socket listener;
        const auto own = lan_endpoint(1, 27016);
        ASSERT_EQ(::bind(listener.fd, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0) << std::strerror(errno);
        // A three-second receive timeout makes a lost packet fail the test instead of blocking it.
        timeval tv{3, 0};
        ::setsockopt(listener.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        device->write(udp_packet(2, 27015, 1, 27016, "from member two"));
        char buf[64];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const auto n = ::recvfrom(listener.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        ASSERT_GT(n, 0) << "nothing arrived: " << std::strerror(errno);
        EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(n)), "from member two");
        EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x0A4D0002u);
        EXPECT_EQ(ntohs(from.sin_port), 27015);

        // The kernel's own IPv6 chatter on a fresh link (multicast reports, router solicitations) comes within
        // about a second of the link going up; none of it may reach the sink.
        std::this_thread::sleep_until(started + 2500ms);
        // p.at(0) throws on an empty packet instead of reading past it.
        for (const auto& p : capture_->all()) EXPECT_EQ(p.at(0) >> 4, 4) << "a packet of IP version " << (p[0] >> 4);
    });
}

// Bursts both ways, longer than one batch of reads or writes: every packet arrives, in its order; the reader tells
// the sink each time a burst has ended.
TEST_F(TunDeviceTest, BurstsKeepTheirOrderBothWays) {
    ns_.run([&] {
        // Shared so that the callback, called on the reader thread, stays valid if it runs late.
        auto burst_ends = std::make_shared<std::atomic<int>>(0);
        auto device = make_tun_device(BurstHandler{Capture::handler(capture_), [burst_ends] { ++*burst_ends; }});
        auto r = device->start(1);
        ASSERT_TRUE(r.ok()) << r.error().full();

        constexpr int kPackets = 200;
        {
            Socket s;
            const auto to = lan_endpoint(2, 27015);
            for (int i = 0; i < kPackets; ++i) {
                const std::string data = "out " + std::to_string(i);
                ASSERT_EQ(
                    ::sendto(s.fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                    static_cast<ssize_t>(data.size()));
            }
        }
        for (int i = 0; i < kPackets; ++i) {
            const std::string data = "out " + std::to_string(i);
            // Since wait_for passes over packets as it scans, packet i is found only if it came
            // after packet i-1.
            ASSERT_TRUE(capture_->wait_for(udp_to(2, 27015, data), 30s)) << "missing or out of order: " << data;
        }
        EXPECT_GE(burst_ends->load(), 1);

        Socket listener;
        const auto own = lan_endpoint(1, 27016);
        ASSERT_EQ(::bind(listener.fd, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0) << std::strerror(errno);
        // A 1 MiB receive buffer, so that 200 packets written at once are not dropped before the
        // loop reads them.
        const int room = 1 << 20;
        ::setsockopt(listener.fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        timeval tv{10, 0};
        ::setsockopt(listener.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<Bytes> packets;
        for (int i = 0; i < kPackets; ++i) packets.push_back(udp_packet(2, 27015, 1, 27016, "in " + std::to_string(i)));
        // Spans into packets, which must outlive write_many.
        std::vector<std::span<const std::uint8_t>> views(packets.begin(), packets.end());
        device->write_many(views);
        // The i-th datagram received must carry the i-th payload written.
        for (int i = 0; i < kPackets; ++i) {
            char buf[64];
            const auto n = ::recv(listener.fd, buf, sizeof buf, 0);
            ASSERT_GT(n, 0) << "packet " << i << ": " << std::strerror(errno);
            EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(n)), "in " + std::to_string(i));
        }
    });
}

TEST_F(TunDeviceTest, LaterStartsKeepTheDeviceAndReplaceOnlyAChangedAddress) {
    ns_.run([&] {
        auto device = make_tun_device(Capture::handler(capture_));
        ASSERT_TRUE(device->start(1).ok());
        // The baseline the later starts are compared against.
        const auto after_first = log();

        ASSERT_TRUE(device->start(1).ok());
        // A start with the same address writes no log line.
        EXPECT_EQ(log(), after_first) << "a start with the same address changed something";

        auto r = device->start(7);
        ASSERT_TRUE(r.ok()) << r.error().full();
        const auto lines = log();
        // Earlier lines stay as they were; only what follows is new.
        EXPECT_EQ(lines.substr(0, after_first.size()), after_first);
        const auto added = lines.substr(after_first.size());
        EXPECT_NE(added.find(" adapter address 10.77.0.7\n"), std::string::npos) << added;
        // No "up" among the new lines, so the link was not brought up again.
        EXPECT_EQ(added.find("up"), std::string::npos) << added;

        const auto addr = ip({"-o", "-4", "address", "show", "dev", "Varkolin"});
        EXPECT_NE(addr.find("inet 10.77.0.7/24 "), std::string::npos) << addr;
        EXPECT_EQ(addr.find("10.77.0.1/"), std::string::npos) << "the old address stayed: " << addr;
        const auto route = ip({"route", "show", "dev", "Varkolin"});
        EXPECT_NE(route.find("src 10.77.0.7 metric 9000"), std::string::npos) << route;

        // The same device and reader still carry the traffic.
        send_udp(2, 27020, "after the change");
        const auto out = capture_->wait_for(udp_to(2, 27020, "after the change"), 30s);
        ASSERT_TRUE(out);
        // Byte 15 is 7: traffic now leaves from the new address.
        EXPECT_EQ((*out)[15], 7);
    });
}

TEST_F(TunDeviceTest, ADeadReaderIsLoggedAndTheNextStartBringsTheDeviceBack) {
    ns_.run([&] {
        auto device = make_tun_device(Capture::handler(capture_));
        ASSERT_TRUE(device->start(3).ok());

        // Someone removes the link: the device's file is cut off and the reader cannot go on.
        ASSERT_EQ(ip({"link", "delete", "Varkolin"}), "");
        EXPECT_TRUE(log_shows("tun-read stopped: ")) << log();

        // The same octet as before, yet the test expects this start to rebuild the device after
        // its reader has stopped.
        auto r = device->start(3);
        ASSERT_TRUE(r.ok()) << r.error().full();
        const auto addr = ip({"-o", "-4", "address", "show", "dev", "Varkolin"});
        EXPECT_NE(addr.find("inet 10.77.0.3/24 "), std::string::npos) << addr;
        send_udp(9, 27015, "back again");
        EXPECT_TRUE(capture_->wait_for(udp_to(9, 27015, "back again"), 30s)) << "no reader after the new start";
    });
}

TEST_F(TunDeviceTest, AFailedStartLeavesNothingAndTheNextStartTriesAgain) {
    ns_.run([&] {
        // Another kind of device holds the name: the TUN device cannot be made.
        ASSERT_EQ(ip({"tuntap", "add", "dev", "Varkolin", "mode", "tap"}), "");
        auto device = make_tun_device(Capture::handler(capture_));
        auto r = device->start(4);
        ASSERT_FALSE(r.ok());
        // rfind at position 0 tests that the message starts with this text.
        EXPECT_EQ(r.error().full().rfind("creating the adapter: ", 0), 0u) << r.error().full();
        EXPECT_EQ(log().find("adapter Varkolin up"), std::string::npos);

        // With the tap device gone, the same start must now succeed.
        ASSERT_EQ(ip({"tuntap", "delete", "dev", "Varkolin", "mode", "tap"}), "");
        r = device->start(4);
        ASSERT_TRUE(r.ok()) << r.error().full();
        EXPECT_TRUE(log_shows(" adapter address 10.77.0.4\n"));
        send_udp(5, 27001, "works now");
        EXPECT_TRUE(capture_->wait_for(udp_to(5, 27001, "works now"), 30s));
    });
}

TEST_F(TunDeviceTest, ReleasingTheDeviceEndsTheReaderAndTheDeviceGoes) {
    ns_.run([&] {
        auto device = make_tun_device(Capture::handler(capture_));
        ASSERT_TRUE(device->start(6).ok());
        // The link exists: ip's output does not start with ERROR.
        ASSERT_EQ(ip({"-o", "link", "show", "dev", "Varkolin"}).rfind("ERROR", 0), std::string::npos);
        device.reset();
        // The kernel removes the device once the reader, its last holder, has let go of the file.
        bool gone = false;
        // Polls every 20 ms for up to 30 s until ip reports an error for the link.
        for (auto end = std::chrono::steady_clock::now() + 30s; !gone && std::chrono::steady_clock::now() < end;) {
            gone = ip({"-o", "link", "show", "dev", "Varkolin"}).rfind("ERROR", 0) == 0;
            if (!gone) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(gone) << "the reader still holds the device";
        // A release must not write the line that a failed reader writes.
        EXPECT_EQ(log().find("tun-read stopped"), std::string::npos) << "a release is not a failure: " << log();
    });
}

}  // namespace
