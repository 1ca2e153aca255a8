// The device's parts that are the same on every system.
#include <thread>

#include "tun.hpp"

namespace varkolin::lan {

std::string lan_address(std::uint8_t octet) { return "10.77.0." + std::to_string(octet); }

Result<void> retry_setting(const TunOptions& options, const std::function<Result<void>()>& step) {
    Result<void> outcome = Error("no try made");
    for (int i = 0; i < options.tries; ++i) {
        outcome = step();
        if (outcome) return outcome;
        std::this_thread::sleep_for(options.retry_pause);
    }
    return outcome;
}

}  // namespace varkolin::lan
