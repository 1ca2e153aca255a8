// A time limit on a wait that has no limit of its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace varkolin::lan {

namespace asio = boost::asio;

// Runs `on_fire` once when the limit passes, unless disarmed first. Its owner and the callback run on one strand,
// so the callback either sees the armed flag or never touches what the owner has left behind.
class Watchdog {
public:
    template <class F>
    Watchdog(const asio::any_io_executor& exec, std::chrono::steady_clock::time_point deadline, F on_fire)
        : timer_(exec, deadline), state_(std::make_shared<State>()) {
        timer_.async_wait([state = state_, on_fire = std::move(on_fire)](boost::system::error_code ec) mutable {
            if (ec || !state->armed) return;
            state->fired = true;
            on_fire();
        });
    }
    ~Watchdog() { disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void disarm() {
        state_->armed = false;
        timer_.cancel();
    }
    bool fired() const { return state_->fired; }

private:
    struct State {
        bool armed = true;
        bool fired = false;
    };
    asio::steady_timer timer_;
    std::shared_ptr<State> state_;
};

}  // namespace varkolin::lan
