// The UDP link on real loopback sockets, on each system's receive and send path: frames both ways whole and in
// order, a datagram too long for the buffer refused without losing the next, a receive ended by abort with the
// link still usable; on Linux, behind a firewall that drops what it sends (in a network namespace of the test's
// own), each refused datagram counted as lost with the link still up.
#include "udp_link.hpp"

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "packet_path.hpp"
#ifdef __linux__
#include "netns.hpp"
#endif

using namespace varkolin;
using namespace varkolin::lan;
using asio::ip::udp;
using namespace std::chrono_literals;

namespace {

// How long a test waits for what happens at once on an idle machine.
constexpr auto kCeiling = 30s;

std::string text(frame::Bytes bytes) { return std::string(bytes.begin(), bytes.end()); }

asio::const_buffer buf(const std::string& s) { return asio::buffer(s.data(), s.size()); }

// Hands a coroutine's result to a thread that waits for it.
template <class T>
asio::awaitable<void> deliver(asio::awaitable<T> op, std::promise<T>* done) {
    T value = co_await std::move(op);
    done->set_value(std::move(value));
}

// A relay stand-in on 127.0.0.1 and a link to it; the link runs on a run time of its own thread.
class UdpLinkTest : public testing::Test {
protected:
    // Runs the coroutine that `make` gives on the link's run time and waits for its result. `make` outlives it.
    template <class Make>
    auto run(Make make) {
        using T = typename decltype(make())::value_type;
        std::promise<T> done;
        auto result = done.get_future();
        asio::co_spawn(io_, deliver(make(), &done), asio::detached);
        EXPECT_EQ(result.wait_for(kCeiling), std::future_status::ready);
        return result.get();
    }

    // The link's next frame as text.
    Result<std::string> link_receive() {
        return run([this]() -> asio::awaitable<Result<std::string>> {
            auto r = co_await link_->recv();
            if (!r) co_return r.error();
            co_return text(*r);
        });
    }

    std::string relay_receive() {
        std::vector<char> data(64 * 1024);
        const std::size_t n = relay_.receive_from(asio::buffer(data), link_address_);
        return std::string(data.data(), n);
    }
    void relay_send(const std::string& datagram) { relay_.send_to(asio::buffer(datagram), link_address_); }

    // Where the relay and the link live: this process's network namespace, unless a test names its own.
    virtual const char* namespace_name() const { return nullptr; }

    void SetUp() override {
        in_namespace([&] {
            relay_.open(udp::v4());
            relay_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        });
        worker_ = std::thread([this] {
            in_namespace([] {}, /*stay=*/true);
            io_.run();
        });
        const UdpEndpoint at{"127.0.0.1", relay_.local_endpoint().port()};
        auto opened = run([&]() { return open_udp_link(at); });
        ASSERT_TRUE(opened) << opened.error().full();
        link_ = std::move(*opened);
        // The link's address, learnt from its first datagram.
        const std::string hello = "hello";
        ASSERT_TRUE(run([&]() { return link_->send(buf(hello)); }));
        EXPECT_EQ(relay_receive(), hello);
    }
    void TearDown() override {
        if (link_) asio::post(io_, asio::use_future([this] { link_->close(); })).wait();
        guard_.reset();
        if (worker_.joinable()) worker_.join();
    }

    // Runs `body` in the test's namespace: on this thread when `stay`, else on a thread of its own.
    void in_namespace(const std::function<void()>& body, bool stay = false) {
        const char* name = namespace_name();
        if (!name) return body();
#ifdef __linux__
        auto enter = [&] {
            const int fd = ::open((std::string("/run/netns/") + name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
            ::close(fd);
            body();
        };
        if (stay) return enter();
        std::thread(enter).join();
#else
        (void)stay;  // no test names a namespace there
        body();
#endif
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
    std::thread worker_;
    asio::io_context relay_io_;
    udp::socket relay_{relay_io_};
    udp::endpoint link_address_;
    std::unique_ptr<RelayLink> link_;
};

}  // namespace

TEST_F(UdpLinkTest, FramesCrossWholeAndInOrder) {
    EXPECT_EQ(link_->kind(), Transport::Udp);
    const std::string head = "head-", tail = "tail";
    ASSERT_TRUE(run([&]() { return link_->send(buf(head), buf(tail)); }));
    EXPECT_EQ(relay_receive(), "head-tail");  // one datagram: head followed by tail

    const std::vector<std::string> parts = {"a", "bb", "ccc", "dddd"};
    const std::vector<OutFrame> frames = {{buf(parts[0]), buf(parts[1])}, {buf(parts[2]), {}}, {buf(parts[3]), {}}};
    std::size_t went = 0;
    ASSERT_TRUE(run([&]() { return link_->send_many(frames, went); }));
    EXPECT_EQ(went, frames.size());
    EXPECT_EQ(relay_receive(), "abb");
    EXPECT_EQ(relay_receive(), "ccc");
    EXPECT_EQ(relay_receive(), "dddd");

    const std::vector<std::string> datagrams = {"one", "two", std::string(kUdpBuffer, 'x')};  // the largest taken
    for (const auto& datagram : datagrams) relay_send(datagram);
    for (const auto& expected : datagrams) {
        auto got = link_receive();
        ASSERT_TRUE(got) << got.error().full();
        EXPECT_EQ(*got, expected);
    }
}

TEST_F(UdpLinkTest, TooLongADatagramFailsItsReceiveOnly) {
    relay_send(std::string(kUdpBuffer + 1, 'x'));
    relay_send("after");
    auto too_long = link_receive();
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().full(), std::make_error_code(std::errc::message_size).message());
    auto next = link_receive();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_EQ(*next, "after");
}

TEST_F(UdpLinkTest, AbortEndsAPendingReceiveAndTheLinkGoesOn) {
    std::promise<Result<frame::Bytes>> first;
    asio::co_spawn(io_, deliver(link_->recv(), &first), asio::detached);
    // The receive may not have started when abort runs: abort until it has ended.
    auto ended = first.get_future();
    for (auto waited = 0ms; waited < kCeiling && ended.wait_for(0ms) != std::future_status::ready; waited += 20ms) {
        asio::post(io_, [&] { link_->abort(); });
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(ended.wait_for(0ms), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    asio::post(io_, asio::use_future).wait();  // every abort posted has run

    relay_send("still here");
    auto next = link_receive();
    ASSERT_TRUE(next) << next.error().full();
    EXPECT_EQ(*next, "still here");
}

#ifdef __linux__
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
#endif
