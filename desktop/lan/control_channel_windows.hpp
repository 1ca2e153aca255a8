// The control channel of the Windows edition: the service's named pipe, opened as a stream handle.
#pragma once

#include <boost/asio/windows/stream_handle.hpp>

namespace varkolin::desktop {

// One open channel; the client writes and reads lines on it as on any Asio stream.
using ControlChannel = boost::asio::windows::stream_handle;

}  // namespace varkolin::desktop
