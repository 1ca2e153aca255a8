// The sending thread's own way to the relay: what each answer of the system makes of a packet, the FORWARD frame
// it sends, and that nothing leaves once the relay task has closed it.
#include "packet_path.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
    std::atomic<std::uint64_t> sent{0};
    EXPECT_EQ(path.forward(3, kSealed, sent), ForwardPath::Outcome::Queue);
    auto log = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(log), token_of(0xAA));
    EXPECT_EQ(path.forward(3, kSealed, sent), ForwardPath::Outcome::Sent);
    path.close();
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(path.forward(3, kSealed, sent), ForwardPath::Outcome::Queue);
    EXPECT_EQ(log->datagrams.size(), 1u);
    EXPECT_EQ(sent, 1u);
}

TEST(ForwardPath, SendsAForwardFrameWithTheCurrentToken) {
    ForwardPath path;
    std::atomic<std::uint64_t> sent{0};
    auto log = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(log), token_of(0x11));
    ASSERT_EQ(path.forward(7, kSealed, sent), ForwardPath::Outcome::Sent);
    path.renew(token_of(0x22));
    ASSERT_EQ(path.forward(255, kSealed, sent), ForwardPath::Outcome::Sent);

    ASSERT_EQ(log->datagrams.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        std::array<std::uint8_t, frame::kForwardHeader> header;
        frame::write_forward_header(header, token_of(i == 0 ? 0x11 : 0x22), i == 0 ? 7 : 255);
        std::vector<std::uint8_t> want(header.size() + kSealed.size());
        std::copy(kSealed.begin(), kSealed.end(), std::copy(header.begin(), header.end(), want.begin()));
        EXPECT_EQ(log->datagrams[i], want) << "datagram " << i;
    }
}

// What each answer of the system means: the packet sent (and counted), left for the relay task (a full socket), or
// the path closed with the error kept for the relay task to end the link with (a firewall's refusal as any other
// failure); only a packet sent counts.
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
        std::atomic<std::uint64_t> sent{0};
        auto log = std::make_shared<ScriptedOut::Log>();
        log->answers = {c.error};
        path.open(std::make_unique<ScriptedOut>(log), token_of(1));
        EXPECT_EQ(path.forward(2, kSealed, sent), c.outcome);
        EXPECT_EQ(sent, c.outcome == ForwardPath::Outcome::Sent ? 1u : 0u);
        const auto failure = path.take_failure();
        EXPECT_EQ(failure.has_value(), c.failure_kept);
        if (failure) {
            EXPECT_EQ(*failure, c.error);
        }
        EXPECT_FALSE(path.take_failure()) << "a failure is handed over once";
        EXPECT_EQ(path.forward(2, kSealed, sent),
                  c.stays_open ? ForwardPath::Outcome::Sent : ForwardPath::Outcome::Queue);
    }
}

TEST(ForwardPath, ReopenedForTheNextLinkForgetsTheOldFailure) {
    ForwardPath path;
    std::atomic<std::uint64_t> sent{0};
    auto first = std::make_shared<ScriptedOut::Log>();
    first->answers = {ECONNREFUSED};
    path.open(std::make_unique<ScriptedOut>(first), token_of(1));
    EXPECT_EQ(path.forward(2, kSealed, sent), ForwardPath::Outcome::Queue);
    auto second = std::make_shared<ScriptedOut::Log>();
    path.open(std::make_unique<ScriptedOut>(second), token_of(2));
    EXPECT_FALSE(path.take_failure());
    EXPECT_EQ(path.forward(2, kSealed, sent), ForwardPath::Outcome::Sent);
    EXPECT_EQ(second->datagrams.size(), 1u);
    EXPECT_EQ(sent, 1u);
}

// A burst counts the packets the system took, however far it got: the rest go to the relay task uncounted.
TEST(ForwardPath, ABurstCountsWhatTheSystemTook) {
    struct Case {
        std::vector<int> answers;
        std::size_t taken;
    };
    const Case cases[] = {{{}, 4}, {{0, 0, EAGAIN}, 2}, {{EAGAIN}, 0}, {{0, EPERM}, 1}};
    const std::vector<ForwardPath::Packet> packets(4, ForwardPath::Packet{2, kSealed});
    for (const auto& c : cases) {
        SCOPED_TRACE("taken " + std::to_string(c.taken));
        ForwardPath path;
        std::atomic<std::uint64_t> sent{0};
        auto log = std::make_shared<ScriptedOut::Log>();
        log->answers = c.answers;
        path.open(std::make_unique<ScriptedOut>(log), token_of(1));
        std::vector<ForwardPath::Outcome> outcomes(packets.size());
        path.forward_many(packets, outcomes, sent);
        EXPECT_EQ(sent, c.taken);
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            EXPECT_EQ(outcomes[i], i < c.taken ? ForwardPath::Outcome::Sent : ForwardPath::Outcome::Queue) << i;
    }
}

}  // namespace
