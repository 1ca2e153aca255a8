/*
 * Turns a popup notice into JSON and guards the shared popup slot: copy reads the current notice
 * under the mutex, take empties it.
 */
#include "popup.hpp"

namespace varkolin::desktop {

nlohmann::ordered_json write_popup_notice(const PopupNotice& notice) {
    nlohmann::ordered_json out;
    out["title"] = notice.title;
    out["body"] = notice.body ? nlohmann::ordered_json(*notice.body) : nlohmann::ordered_json(nullptr);
    out["link"] = notice.link ? nlohmann::ordered_json(*notice.link) : nlohmann::ordered_json(nullptr);
    return out;
}

std::optional<PopupNotice> Popup::copy() {
    std::lock_guard lock(mutex);
    return current;
}

std::optional<PopupNotice> Popup::take() {
    std::lock_guard lock(mutex);
    std::optional<PopupNotice> out = std::move(current);
    // A moved-from optional still holds a value, so reset is what leaves the slot empty.
    current.reset();
    return out;
}

}  // namespace varkolin::desktop
