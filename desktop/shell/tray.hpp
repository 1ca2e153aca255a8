// The tray icon with its menu: open the main window, quit. The Linux backend (gtk/tray_gtk.cpp) is a StatusNotifier
// item through libayatana-appindicator.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

class Tray {
public:
    virtual ~Tray() = default;
    // Whether a tray host is there to show the icon; without one nothing could bring a hidden window back.
    virtual bool host_present() const = 0;
};

struct TrayActions {
    std::function<void()> open;
    std::function<void()> quit;
    // Told when a tray host comes or goes (host_present() changes); on the main thread.
    std::function<void(bool present)> host_changed;
};

// The tray icon drawn from the image file `icon_file` (a themed name stands in without one); on the main thread.
Result<std::unique_ptr<Tray>> create_tray(const std::optional<std::string>& icon_file, TrayActions actions);

}  // namespace varkolin::desktop
