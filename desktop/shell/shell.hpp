// The desktop shell: the running application behind the commands (AppHandle, LiveHost), the command bridge's
// routing, the shell's own commands and the start-up order. The platform's parts sit behind small interfaces:
// the application and its single instance (app.hpp), the windows (window.hpp), the tray (tray.hpp).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app.hpp"
#include "app_handle.hpp"
#include "commands.hpp"
#include "config.hpp"
#include "lan.hpp"
#include "tray.hpp"
#include "updater.hpp"
#include "window.hpp"

namespace varkolin::desktop {

class Shell;

struct RunHooks {
    // Called on the main thread once the set-up step has finished (tests drive the running program from here).
    std::function<void(Shell&)> after_setup;
};

// Builds and runs the application; returns the process's exit code when the event loop ends.
int run_app(const std::vector<std::string>& args, RunHooks hooks = {});

class Shell final : public AppHandle, public AppEvents, public WindowEvents {
public:
    // Takes over `app`, registered already as the first instance.
    Shell(AppContext context, std::vector<std::string> args, std::unique_ptr<Application> app);
    ~Shell() override;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    int run();

    // AppHandle
    Live& live() override { return live_; }
    Popup& popup() override { return popup_; }
    const AutostartEnv& autostart_env() override { return autostart_; }
    void show_main_window() override;
    void close_popup_window() override;
    void emit(std::string_view event, const nlohmann::ordered_json& payload,
              std::optional<std::string_view> label = std::nullopt) override;
    boost::asio::any_io_executor blocking() override { return blocking_.get_executor(); }
    boost::asio::any_io_executor long_waits() override { return long_waits_.get_executor(); }
    const std::atomic<bool>& closing() override { return closing_; }
    const LanSettings& lan_settings() override { return lan_settings_; }
    SessionTokenStore& tokens() override { return keyring_->tokens; }
    boost::asio::any_io_executor keyring() override { return keyring_->pool.get_executor(); }
    // LiveHost
    void emit_live(std::string_view event, nlohmann::ordered_json payload, std::uint64_t generation) override;
    boost::asio::any_io_executor runtime() override { return runtime_.get_executor(); }
    const LiveFeedSettings& feed_settings() override { return feed_settings_; }
    boost::asio::awaitable<Result<std::optional<SecretText>>> session_token() override;
    bool main_window_in_foreground() override;
    boost::asio::awaitable<void> alert_new_notification(const SecretText& token,
                                                        const std::optional<std::string>& threshold,
                                                        const std::atomic<bool>& aborted) override;

    // The windows, once the application has started (null before).
    Windows* windows() { return windows_.get(); }
    // The tray's quit: asks the application to end with exit code 0.
    void quit();
    // Whether a tray host (a StatusNotifier watcher) is on the session bus: without one, closing the main window
    // ends the program, since nothing could bring a hidden window back.
    bool tray_host() const { return tray_ != nullptr && tray_->host_present(); }
    // The alert's popup: the notice goes to the open popup window, or a new one is made in the screen's corner.
    // On the main thread.
    void show_popup(const PopupNotice& notice);

    // The shell's own commands, for the command table (commands.hpp).
    static std::vector<Command> shell_commands();

private:
    friend int run_app(const std::vector<std::string>&, RunHooks);

    // AppEvents
    void on_start() override;
    void on_second_start(const std::vector<std::string>& args) override { on_second_instance(args); }
    void on_quit_request() override { quit(); }
    // WindowEvents
    void on_call(ShellWindow& from, const std::string& message, Respond respond) override;
    bool on_close_request(ShellWindow& window) override;

    Result<void> setup_app();
    void on_second_instance(const std::vector<std::string>& args);
    void deliver_deep_link(const std::string& url);

    AppContext context_;
    std::vector<std::string> args_;
    // The run time outlives every member below: the live feed's task and the updater hold timers and sockets of
    // it, whose destructors reach into its services.
    boost::asio::io_context runtime_;
    // The pools' leftover jobs hold handlers bound to the run time, so the pools go before it.
    boost::asio::thread_pool blocking_{2};
    boost::asio::thread_pool long_waits_{2};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> runtime_work_;
    std::thread runtime_thread_;
    Live live_;
    LiveFeedSettings feed_settings_ = LiveFeedSettings::production();
    LanSettings lan_settings_ = LanSettings::production();
    Popup popup_;
    AutostartEnv autostart_;
    RunHooks hooks_;
    // The platform's parts; ~Shell ends them in the order they need.
    std::unique_ptr<Application> app_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<Tray> tray_;
    std::optional<std::string> current_deep_link_;
    std::optional<std::string> logo_path_;
    bool restart_ = false;
    int exit_code_ = 0;

    Updater updater_{UpdaterSettings::production()};
    std::atomic<bool> closing_{false};
    // Held weakly by every job posted to the main thread; reset first when the shell goes, so that a job still
    // queued then does nothing. Threads copy `weak_`, which never changes, never `alive_`, which ~Shell resets
    // while the run time still runs; only the main thread locks it.
    std::shared_ptr<Shell* const> alive_ = std::make_shared<Shell* const>(this);
    const std::weak_ptr<Shell* const> weak_ = alive_;
    // The token store and its thread. Held apart: a keyring that does not let go of a prompt at closing cannot
    // hold the program's end back (see ~Shell).
    struct Keyring {
        SessionTokenStore tokens;
        boost::asio::thread_pool pool{1};
    };
    Keyring* keyring_ = new Keyring;
};

}  // namespace varkolin::desktop
