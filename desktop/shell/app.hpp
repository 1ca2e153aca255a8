// The application as the platform runs it: one instance per user session, its event loop, and the main thread.
// The Linux backend (app_linux.cpp) is a GtkApplication whose name on the session bus keeps the single instance.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varkolin::desktop {

// What the application tells the shell; on the main thread.
class AppEvents {
public:
    virtual ~AppEvents() = default;
    // The event loop is up: the first instance builds everything now (once).
    virtual void on_start() = 0;
    // A second start handed over its argument list, exactly as it was given.
    virtual void on_second_start(const std::vector<std::string>& args) = 0;
    // Something outside the windows asks the program to end (the application's quit action).
    virtual void on_quit_request() = 0;
};

class Application {
public:
    virtual ~Application() = default;
    // Runs the event loop until quit(); the loop's exit status.
    virtual int run(AppEvents& events, const std::vector<std::string>& args) = 0;
    virtual void quit() = 0;
};

// Runs `job` on the main thread from its event loop, always queued: it never runs on the calling thread, even when
// that is the main thread and the loop happens not to be running. Any thread. A job that reaches an object which
// may be gone by then holds it weakly.
void post_to_main(std::function<void()> job);

}  // namespace varkolin::desktop
