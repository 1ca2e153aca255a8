// The named pipe's client comes with the Windows client; until then no channel is opened.
#include "control_channel.hpp"

namespace varkolin::desktop {

boost::asio::awaitable<Result<std::optional<ControlChannel>>> open_control_channel(const LanSettings&, WhenAbsent) {
    co_return Error("the LAN service's control pipe is not built for Windows yet");
}

}  // namespace varkolin::desktop
