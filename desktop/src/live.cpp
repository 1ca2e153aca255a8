#include "live.hpp"

namespace varkolin::desktop {

nlohmann::ordered_json Live::snapshot() {
    const bool is_connected = connected.load();
    std::optional<nlohmann::json> copy;
    {
        std::lock_guard lock(summary_mutex);
        copy = summary;
    }
    nlohmann::ordered_json out;
    out["connected"] = is_connected;
    out["summary"] = copy ? nlohmann::ordered_json(*copy) : nlohmann::ordered_json(nullptr);
    return out;
}

}  // namespace varkolin::desktop
