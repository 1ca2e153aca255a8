// The notification popup's shared state: the notice currently shown, if any.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace varkolin::desktop {

struct PopupNotice {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> link;  // a site path
};

// {"title": …, "body": … or null, "link": … or null}, all three keys always present.
nlohmann::ordered_json write_popup_notice(const PopupNotice& notice);

struct Popup {
    std::mutex mutex;
    std::optional<PopupNotice> current;

    std::optional<PopupNotice> copy();
    std::optional<PopupNotice> take();
};

}  // namespace varkolin::desktop
