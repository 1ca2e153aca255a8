// The alert's desktop notification: low urgency, silent, opening the notice's screen when clicked.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varkolin::desktop {

struct ToastNotice {
    std::string title;
    std::optional<std::string> body;
    std::string launch_url;                // handed to `open` when the notification is clicked
    std::optional<std::string> logo_path;  // the notification's icon file, when there is one
};

// Shows the notification through the desktop's notification service. Call on the main thread; `open` runs there
// too. Any failure drops the notification silently.
void show_toast(const ToastNotice& notice, std::function<void(const std::string& launch_url)> open);

// The text as the notification server should show it: escaped when the server reads markup in bodies.
std::string toast_body_text(const std::string& body, bool server_reads_markup);

}  // namespace varkolin::desktop
