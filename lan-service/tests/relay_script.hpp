// How the tests' relays answer: the frames a relay sends and receives, the behaviour a test sets, and the answers
// that behaviour gives. Shared by the relay on real sockets (test_relay.hpp) and the one in memory
// (memory_relay.hpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay_channels.hpp"
#include "varkolin/frame.hpp"

namespace test_relay {

using varkolin::lan::Transport;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using ms = std::chrono::milliseconds;

inline const varkolin::frame::SessionToken kToken{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                                  0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
inline const varkolin::frame::SessionToken kToken2{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                                   0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};

inline Bytes welcome(const varkolin::frame::SessionToken& token, std::uint8_t octet, std::size_t size = 24) {
    Bytes f(std::max<std::size_t>(size, 20), 0x00);
    f[0] = 0x44;
    f[1] = 0x01;
    f[2] = 0x02;
    std::copy(token.begin(), token.end(), f.begin() + 3);
    f[19] = octet;
    f.resize(size);
    return f;
}
inline Bytes refused(std::uint8_t code) { return {0x44, 0x01, 0x0F, code}; }
inline Bytes deliver(std::uint8_t octet, const Bytes& sealed) {
    Bytes f{0x44, 0x01, 0x04, octet};
    f.insert(f.end(), sealed.begin(), sealed.end());
    return f;
}
inline Bytes pong(std::uint64_t echoed) {
    Bytes f{0x44, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0};
    varkolin::frame::write_u64(f.data() + 3, echoed);
    return f;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes token_bytes(const varkolin::frame::SessionToken& t) { return Bytes(t.begin(), t.end()); }
inline std::uint8_t type_of(const Bytes& f) { return f.size() >= 3 ? f[2] : 0; }

struct Seen {
    Transport via;
    Clock::time_point at;
    Bytes bytes;
};

// What the relay does; changed by the tests at any time.
struct Behaviour {
    enum class Hello { Welcome, Silent, Refuse };
    Hello hello = Hello::Welcome;
    std::uint8_t refuse_code = 1;
    std::uint8_t octet = 5;
    varkolin::frame::SessionToken token = kToken;
    // Exact answers for the next HELLOs, one list of frames per HELLO; used before `hello`.
    std::deque<std::vector<Bytes>> hello_script;
    bool udp_silent = false;  // UDP answers nothing at all
    bool ws_reject = false;   // WebSocket connections are cut before the upgrade
    bool pong = true;
    ms pong_delay{0};
    std::optional<std::uint64_t> pong_echo;  // echo this instead of the PING's time
    ms path_delay{0};                        // the test relay: everything it sends waits this long (a slow path)
    // Ticket to host octet of each lobby member. When given, a HELLO with one of these tickets joins that member
    // (any other ticket is refused as a bad ticket) and FORWARDs are delivered to their members.
    std::map<std::string, std::uint8_t> members;
};

// The session token the relay gives a joined member: kToken with the member's octet as its last byte.
inline varkolin::frame::SessionToken member_token(std::uint8_t octet) {
    auto t = kToken;
    t.back() = octet;
    return t;
}

// A frame the relay sends after a delay.
struct Answer {
    ms delay;
    Bytes frame;
};

// What a relay following `b` answers to frame `f` from a client (the members mode aside): the scripted or
// configured answer to a HELLO, a PONG to a PING. Takes the next scripted answer off the script.
inline std::vector<Answer> scripted_answers(Behaviour& b, const Bytes& f) {
    std::vector<Answer> out;
    if (type_of(f) == 1) {
        if (!b.hello_script.empty()) {
            for (auto& r : b.hello_script.front()) out.push_back({ms(0), r});
            b.hello_script.pop_front();
        } else if (b.hello == Behaviour::Hello::Welcome) {
            out.push_back({ms(0), welcome(b.token, b.octet)});
        } else if (b.hello == Behaviour::Hello::Refuse) {
            out.push_back({ms(0), refused(b.refuse_code)});
        }
    } else if (type_of(f) == 5 && f.size() == 29 && b.pong) {
        const std::uint64_t echoed = b.pong_echo ? *b.pong_echo : varkolin::frame::read_u64(f.data() + 19);
        out.push_back({b.pong_delay, pong(echoed)});
    }
    return out;
}

// What both relays share: the behaviour the test sets and the frames the relay saw, under one lock.
class ScriptedRelay {
public:
    void configure(const std::function<void(Behaviour&)>& change) {
        std::lock_guard lock(mutex_);
        change(behaviour_);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<Seen> seen_of(std::uint8_t type) const {
        std::vector<Seen> out;
        for (auto& s : seen())
            if (type_of(s.bytes) == type) out.push_back(s);
        return out;
    }
    // Waits until at least n frames of the type arrived.
    bool wait_for(std::uint8_t type, std::size_t n, ms timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count_if(
                       seen_.begin(), seen_.end(), [&](const Seen& s) { return type_of(s.bytes) == type; })) >= n;
        });
    }
    int ws_connections() const {
        std::lock_guard lock(mutex_);
        return ws_connections_;
    }

protected:
    // Under mutex_: notes a frame from a client.
    void record(Transport via, const Bytes& frame) {
        seen_.push_back({via, Clock::now(), frame});
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Behaviour behaviour_;
    std::vector<Seen> seen_;
    int ws_connections_ = 0;
};

}  // namespace test_relay
