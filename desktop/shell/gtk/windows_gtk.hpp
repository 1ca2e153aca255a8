// The windows on Linux: GTK 3 windows without decorations, each around a WebKitGTK webview. Only the platform's own
// code and the window tests reach past the portable interface (window.hpp) to the toolkit's objects.
#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "window.hpp"

namespace varkolin::desktop {

// The toolkit's window and webview of the window `label` among `windows` (made by make_windows), or null.
GtkWindow* gtk_window_of(Windows& windows, std::string_view label);
WebKitWebView* webview_of(Windows& windows, std::string_view label);

// The buttons of the page's confirm dialog.
inline constexpr const char* kConfirmOkText = "تایید";
inline constexpr const char* kConfirmCancelText = "انصراف";

}  // namespace varkolin::desktop
