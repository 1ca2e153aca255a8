// The notification alert's rules: reading the web service's notification list strictly, choosing the notice to
// show, and the launch URL that opens its screen.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "popup.hpp"

namespace varkolin::desktop {

// The list reply is read only up to this size; a larger one is unreadable.
inline constexpr std::size_t kMaxNotificationListBytes = 4 * 1024 * 1024;
// Deeper nesting than the list needs makes it unreadable.
inline constexpr int kMaxNotificationListDepth = 64;

struct ServerNotification {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> link;  // a site path
    bool read = false;
    std::string created_at;  // compared as text
};

// Reads the list's items from the reply's `data` value.
Result<std::vector<ServerNotification>> read_server_notification(const nlohmann::ordered_json& data);
// Reads the reply body: the list, none when `data` is absent or null, or an error when it is unreadable (a known
// key given twice, a required field missing, a value of the wrong type, too large or too deep).
Result<std::optional<std::vector<ServerNotification>>> read_notification_list(std::string_view body);

// Whether a reply with this HTTP status ends the alert before its body is read.
bool notification_status_ends_alert(unsigned status);

// The first unread notice created after `threshold` (byte order; none: any unread notice), in the list's order.
const ServerNotification* choose_notification(const std::vector<ServerNotification>& list,
                                              const std::optional<std::string>& threshold);

PopupNotice popup_notice_of(const ServerNotification& notification);

// "varkolin://open", with "?link=" and the site path form-encoded when there is one.
std::string launch_url(const std::optional<std::string>& link);

}  // namespace varkolin::desktop
