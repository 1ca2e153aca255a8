// The control channel of the Linux edition: the service's Unix stream socket.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>

namespace varkolin::desktop {

// One open channel; the client writes and reads lines on it as on any Asio stream.
using ControlChannel = boost::asio::local::stream_protocol::socket;

}  // namespace varkolin::desktop
