// The live feed's shared state, registered once with the application and reached by commands and tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace varkolin::desktop {

struct Live {
    // The running feed task's handle lives here once the feed exists.
    std::mutex summary_mutex;
    std::optional<nlohmann::json> summary;  // the last summary received
    std::atomic<bool> connected{false};
    std::atomic<bool> sound_enabled{true};
    std::atomic<std::uint8_t> volume{80};  // 0 to 100

    // {"connected": …, "summary": … or null}: the flag is read first, then the summary copied under its lock.
    nlohmann::ordered_json snapshot();
};

}  // namespace varkolin::desktop
