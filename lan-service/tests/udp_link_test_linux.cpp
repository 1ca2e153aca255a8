// The UDP link on Linux behind a firewall that drops what it sends (in a network namespace of the test's own): each
// refused datagram counted as lost with the link still up.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "netns.hpp"
#include "packet_path.hpp"
#include "udp_link_fixture.hpp"

namespace udp_link_test {

void enter_namespace(const char* name, const std::function<void()>& body, bool stay) {
    auto enter = [&] {
        const int fd = ::open((std::string("/run/netns/") + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
        ::close(fd);
        body();
    };
    if (stay) return enter();
    std::thread(enter).join();
}

}  // namespace udp_link_test

using namespace udp_link_test;

namespace {

std::string nft_program() { return std::filesystem::exists("/usr/sbin/nft") ? "/usr/sbin/nft" : "/sbin/nft"; }

// The link in a network namespace of the test's own, where a firewall rule can drop what it sends to the relay.
class UdpLinkBehindFirewall : public UdpLinkTest {
protected:
    const char* namespace_name() const override { return ns_ ? ns_->name().c_str() : nullptr; }

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: it makes a network namespace and a firewall rule";
        ns_ = std::make_unique<netns::Namespace>("vk-udplink");
        ASSERT_TRUE(ns_->ok()) << ns_->error();
        ASSERT_TRUE(varkolin::run_command(netns::ip_program(), {"-n", ns_->name(), "link", "set", "lo", "up"}));
        UdpLinkTest::SetUp();
    }
    void TearDown() override {
        if (ns_) UdpLinkTest::TearDown();
        relay_.close();
        ns_.reset();
    }

    // Drops (or lets through again) every datagram sent to the relay's port.
    void firewall(bool drop) {
        const std::string port = std::to_string(relay_.local_endpoint().port());
        const std::vector<std::vector<std::string>> commands =
            drop ? std::vector<std::vector<std::string>>{{"add", "table", "inet", "vk_fw"},
                                                         {"add", "chain", "inet", "vk_fw", "out",
                                                          "{ type filter hook output priority 0; }"},
                                                         {"add", "rule", "inet", "vk_fw", "out", "udp", "dport", port,
                                                          "drop"}}
                 : std::vector<std::vector<std::string>>{{"delete", "table", "inet", "vk_fw"}};
        for (const auto& command : commands) {
            std::vector<std::string> args = {"netns", "exec", ns_->name(), nft_program()};
            args.insert(args.end(), command.begin(), command.end());
            auto r = varkolin::run_command(netns::ip_program(), args);
            ASSERT_TRUE(r) << r.error().full();
        }
    }

    std::unique_ptr<netns::Namespace> ns_;
};

// A send the system refuses (here a firewall's EPERM) fails with the system's text, on every way out, so the relay
// task ends the link with it; the socket itself is left as it was.
TEST_F(UdpLinkBehindFirewall, ARefusedSendFailsWithTheSystemsText) {
    firewall(true);
    const std::string refused = std::error_code(EPERM, std::system_category()).message();
    const std::vector<std::string> parts = {"a", "b", "c"};
    const std::vector<OutFrame> frames = {{buf(parts[0]), {}}, {buf(parts[1]), {}}, {buf(parts[2]), {}}};
    std::size_t went = 0;
    auto many = run([&]() { return link_->send_many(frames, went); });
    ASSERT_FALSE(many);
    EXPECT_EQ(went, 0u);
    EXPECT_EQ(many.error().full(), refused);
    auto one = run([&]() { return link_->send(buf(parts[0])); });
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().full(), refused);

    // The sending thread's own way: the path closes and keeps the error for the relay task.
    auto out = asio::post(io_, asio::use_future([this] { return link_->direct_out(); })).get();
    ASSERT_TRUE(out);
    ForwardPath path;
    std::atomic<std::uint64_t> counted{0};
    path.open(std::move(out), frame::SessionToken{});
    const std::uint8_t byte = 1;
    EXPECT_EQ(path.forward(2, std::span(&byte, 1), counted), ForwardPath::Outcome::Queue);
    EXPECT_EQ(path.take_failure(), EPERM);
    EXPECT_EQ(path.forward(2, std::span(&byte, 1), counted), ForwardPath::Outcome::Queue) << "closed after the failure";
    EXPECT_EQ(counted, 0u) << "nothing left";

    firewall(false);
    ASSERT_TRUE(run([&]() { return link_->send_many(frames, went); }));
    for (const auto& p : parts) EXPECT_EQ(relay_receive(), p);
}

}  // namespace
