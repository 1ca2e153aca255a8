// The relay task of one lobby connection, apart from its transports: joins the relay with the ticket (UDP first,
// then the WebSocket), carries frames both ways, keeps the link alive, asks again when told to, and reconnects
// with back-off. It talks to the engine only through the two channels, and to the relay only through links.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "relay_channels.hpp"
#include "relay_link.hpp"

namespace varkolin::lan {

// A RelayRunner's work, with the links `connector` opens.
asio::awaitable<void> run_relay_task(RelayParams params, std::shared_ptr<CommandChannel> commands,
                                     std::shared_ptr<EventChannel> events, std::shared_ptr<RelayConnector> connector);

}  // namespace varkolin::lan
