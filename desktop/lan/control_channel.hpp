// The control channel to the LAN service: a local stream connection to the service's socket, whose other end is
// checked to be the service itself before the client sends a byte (tickets and lobby keys go over it).
#pragma once

#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <varkolin/result.hpp>

// ControlChannel, the platform's stream to the service (control_channel_<platform>.hpp, chosen by the build).
#include VARKOLIN_CONTROL_CHANNEL_PLATFORM_HPP
#include "lan_settings.hpp"

namespace varkolin::desktop {

// What an open does when nothing listens on the service's side (the service is not running, or still starting).
enum class WhenAbsent {
    Retry,   // try again every `poll` until `open_retry` after the call, then fail
    GiveUp,  // answer none at once
};

// Opens the channel named by `settings` (socket path, the owner the service must run as). A busy service is tried
// again until the deadline in both modes. Errors carry the system's text, or say that the other end is not the
// service.
boost::asio::awaitable<Result<std::optional<ControlChannel>>> open_control_channel(const LanSettings& settings,
                                                                                   WhenAbsent when_absent);

}  // namespace varkolin::desktop
