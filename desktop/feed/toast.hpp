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
// too, only while the notification is shown and the application has not shut down. Any failure drops the
// notification silently.
void show_toast(const ToastNotice& notice, std::function<void(const std::string& launch_url)> open);

// Closes every notification still shown and forgets what their clicks would do; main thread. The application's
// shutdown does this by itself, so no click reaches a handler whose owner is gone.
void close_toasts();

// The text as the notification server should show it: escaped when the server reads markup in bodies.
std::string toast_body_text(const std::string& body, bool server_reads_markup);

}  // namespace varkolin::desktop
