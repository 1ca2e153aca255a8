// The shell's windows as the portable parts see them: each a frameless window around a webview showing one page
// of the interface. The platform backend (gtk/windows_gtk.cpp: GTK and WebKitGTK) makes them, serves the interface's
// pages and carries the pages' calls to the shell. Everything here is main-thread work unless it says otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <varkolin/result.hpp>

#include "answer.hpp"
#include "config.hpp"

namespace varkolin::desktop {

struct Point {
    int x, y;
};

// A rectangle in logical pixels.
struct Rect {
    int x, y, width, height;
};

// The top-left corner of a window of `width` × `height` whose bottom-right corner sits `margin` in from the
// bottom-right corner of `work_area`; all in logical pixels.
Point bottom_right_corner(const Rect& work_area, int width, int height, int margin);

class ShellWindow {
public:
    virtual ~ShellWindow() = default;
    virtual const std::string& label() const = 0;

    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void toggle_maximize() = 0;
    // Asks the window to close, as its close button would.
    virtual void close() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    // Moves the window with the mouse button held down in the page (the title bar's drag region).
    virtual Result<void> start_dragging() = 0;
    // Shows the window, restored and in front; a window left off-screen or shrunk below a usable size is put back
    // to `config`'s size, centred on its monitor's work area.
    virtual void bring_back(const WindowConfig& config) = 0;

    virtual bool maximized() const = 0;
    virtual bool minimized() const = 0;
    virtual bool visible() const = 0;
    virtual bool focused() const = 0;
};

// What the windows tell the shell.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // A call from one of the interface's own pages, the JSON text as the page sent it. `respond` answers it once,
    // from any thread.
    virtual void on_call(ShellWindow& from, const std::string& message, Respond respond) = 0;
    // The user asks to close `window`; true when the shell took care of it (the window stays), false to let it
    // close.
    virtual bool on_close_request(ShellWindow& window) = 0;
};

class Windows {
public:
    virtual ~Windows() = default;
    // A new window showing `config`'s page; `position` is its top-left corner in logical pixels.
    virtual ShellWindow& create(const WindowConfig& config, std::optional<Point> position) = 0;
    virtual ShellWindow* find(std::string_view label) = 0;
    // Destroys the window `label` when it exists.
    virtual void destroy(std::string_view label) = 0;
    // Runs `script` in every window showing one of the interface's pages, or only in the window `label`. Any
    // thread; it runs on the main thread.
    virtual void run_in_pages(std::string script, std::optional<std::string> label) = 0;
    // The primary monitor's work area, when there is a primary monitor.
    virtual std::optional<Rect> primary_work_area() = 0;
    // Sets the icon every window gets from the PNG image `png`; false when the image cannot be read.
    virtual bool set_default_icon(std::string_view png) = 0;
    // Opens `url` in the system's handler for it (the browser for web addresses).
    virtual Result<void> open_external(const std::string& url) = 0;
    // Ends the backend's own threads; called once the program is closing.
    virtual void stop_threads() = 0;
};

// The platform's windows: the interface's pages served from `context`, calls and close requests to `events`.
// `closing` turns true once the program closes.
std::unique_ptr<Windows> make_windows(const AppContext& context, WindowEvents& events,
                                      const std::atomic<bool>& closing);

}  // namespace varkolin::desktop
