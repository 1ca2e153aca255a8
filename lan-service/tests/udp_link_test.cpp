// The UDP link on real loopback sockets, on each system's receive and send path: frames both ways whole and in
// order, a datagram too long for the buffer refused without losing the next, a receive ended by abort with the
// link still usable (behind a firewall: udp_link_test_linux.cpp).
#include "udp_link_fixture.hpp"

#include <system_error>

using namespace udp_link_test;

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
