// The sending thread's own way to the relay: what each answer of the system makes of a packet, the FORWARD frame
// it sends, and that nothing leaves once the relay task has closed it.
#include "packet_path.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "scripted_out.hpp"

using namespace varkolin;
using namespace varkolin::lan;
using varkolin::lan::test::ScriptedOut;

namespace {

frame::SessionToken token_of(std::uint8_t fill) {
    frame::SessionToken t;
    t.fill(fill);
    return t;
}

const std::vector<std::uint8_t> kSealed{1, 2, 3, 4, 5};

TEST(ForwardPath, ClosedUntilOpenedAndAfterClose) {
    ForwardPath path;
    EXPECT_EQ(path.forward(3, kSealed), ForwardPath::Outcome::Queue);
    auto log = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(log), token_of(0xAA));
    EXPECT_EQ(path.forward(3, kSealed), ForwardPath::Outcome::Sent);
    path.close();
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(path.forward(3, kSealed), ForwardPath::Outcome::Queue);
    EXPECT_EQ(log->datagrams.size(), 1u);
}

TEST(ForwardPath, SendsAForwardFrameWithTheCurrentToken) {
    ForwardPath path;
    auto log = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(log), token_of(0x11));
    ASSERT_EQ(path.forward(7, kSealed), ForwardPath::Outcome::Sent);
    path.renew(token_of(0x22));
    ASSERT_EQ(path.forward(255, kSealed), ForwardPath::Outcome::Sent);

    ASSERT_EQ(log->datagrams.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        std::array<std::uint8_t, frame::kForwardHeader> header;
        frame::write_forward_header(header, token_of(i == 0 ? 0x11 : 0x22), i == 0 ? 7 : 255);
        std::vector<std::uint8_t> want(header.size() + kSealed.size());
        std::copy(kSealed.begin(), kSealed.end(), std::copy(header.begin(), header.end(), want.begin()));
        EXPECT_EQ(log->datagrams[i], want) << "datagram " << i;
    }
}

// What each answer of the system means: the packet sent, left for the relay task (a full socket), or the path closed
// with the error kept for the relay task to end the link with (a firewall's refusal as any other failure).
TEST(ForwardPath, EachAnswerOfTheSystem) {
    struct Case {
        int error;
        ForwardPath::Outcome outcome;
        bool stays_open;
        bool failure_kept;
    };
    const Case cases[] = {
        {0, ForwardPath::Outcome::Sent, true, false},
        {EPERM, ForwardPath::Outcome::Queue, false, true},
        {EAGAIN, ForwardPath::Outcome::Queue, true, false},
        {EINTR, ForwardPath::Outcome::Queue, true, false},
        {ECONNREFUSED, ForwardPath::Outcome::Queue, false, true},
        {ENETUNREACH, ForwardPath::Outcome::Queue, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.error));
        ForwardPath path;
        auto log = std::make_shared<ScriptedOut::Log>();
        log->answers = {c.error};
        path.open(std::make_unique<ScriptedOut>(log), token_of(1));
        EXPECT_EQ(path.forward(2, kSealed), c.outcome);
        const auto failure = path.take_failure();
        EXPECT_EQ(failure.has_value(), c.failure_kept);
        if (failure) {
            EXPECT_EQ(*failure, c.error);
        }
        EXPECT_FALSE(path.take_failure()) << "a failure is handed over once";
        EXPECT_EQ(path.forward(2, kSealed), c.stays_open ? ForwardPath::Outcome::Sent : ForwardPath::Outcome::Queue);
    }
}

TEST(ForwardPath, ReopenedForTheNextLinkForgetsTheOldFailure) {
    ForwardPath path;
    auto first = std::make_shared<ScriptedOut::Log>();
    first->answers = {ECONNREFUSED};
    path.open(std::make_unique<ScriptedOut>(first), token_of(1));
    EXPECT_EQ(path.forward(2, kSealed), ForwardPath::Outcome::Queue);
    auto second = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(second), token_of(2));
    EXPECT_FALSE(path.take_failure());
    EXPECT_EQ(path.forward(2, kSealed), ForwardPath::Outcome::Sent);
    EXPECT_EQ(second->datagrams.size(), 1u);
}

}  // namespace
