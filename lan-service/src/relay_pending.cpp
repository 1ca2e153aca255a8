// TEMPORARY stand-in until the relay connection lands: reports the relay down and waits for Stop. Drop at merge.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "relay.hpp"

namespace varkolin::lan {

asio::awaitable<void> run_relay(RelayParams, std::shared_ptr<CommandChannel> commands,
                                std::shared_ptr<EventChannel> events) {
    constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
    co_await events->async_send(boost::system::error_code{}, event::Down{"relay not available"}, use_tuple);
    for (;;) {
        auto [ec, cmd] = co_await commands->async_receive(use_tuple);
        if (ec || std::holds_alternative<command::Stop>(cmd)) co_return;
    }
}

}  // namespace varkolin::lan
