// The window's backend as the Windows edition's unit tests have it: none yet (WebView2 comes with the Windows
// client). The shell's library calls these seams only when the application runs, which no unit test does; a test
// that reaches one ends the program with the seam's name.
#include <cstdio>
#include <cstdlib>

#include "app.hpp"
#include "tray.hpp"
#include "window.hpp"

namespace varkolin::desktop {
namespace {

[[noreturn]] void no_window(const char* seam) {
    std::fprintf(stderr, "%s: the Windows edition has no window backend yet\n", seam);
    std::abort();
}

}  // namespace

void post_to_main(std::function<void()>) { no_window("post_to_main"); }

std::unique_ptr<Windows> make_windows(const AppContext&, WindowEvents&, const std::atomic<bool>&) {
    no_window("make_windows");
}

Result<std::unique_ptr<Tray>> create_tray(const std::optional<std::string>&, TrayActions) { no_window("create_tray"); }

}  // namespace varkolin::desktop
