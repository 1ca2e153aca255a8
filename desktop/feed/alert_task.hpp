// The notification alert as the live feed runs it: the notification list fetched with the feed's token, the notice
// chosen, then the popup window, the chime and the toast. Every failure ends its step silently.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "live.hpp"
#include "popup.hpp"

namespace varkolin::desktop {

// What the alert raises; each is called at most once and may do nothing.
struct AlertActions {
    // Shows the notice in the popup window: the open one, or a new one.
    std::function<void(const PopupNotice&)> show_popup;
    std::function<void(std::uint8_t volume)> chime;
    // The desktop notification, whose click opens `launch_url`.
    std::function<void(const PopupNotice&, const std::string& launch_url)> show_toast;
};

// Runs the alert for the first unread notice created after `threshold`; stops at the next step once `aborted`.
boost::asio::awaitable<void> run_alert(const LiveFeedSettings& settings, Live& live, Popup& popup,
                                       const AlertActions& actions, const SecretText& token,
                                       const std::optional<std::string>& threshold, const std::atomic<bool>& aborted);

}  // namespace varkolin::desktop
