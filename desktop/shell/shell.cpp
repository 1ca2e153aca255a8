#include "shell.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "alert_task.hpp"
#include "bridge.hpp"
#include "chime.hpp"
#include "deeplink.hpp"
#include "paths.hpp"
#include "pool.hpp"
#include "toast.hpp"
#include "token.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

// The popup's distance from the work area's right and bottom edges, in logical pixels.
constexpr int kPopupMargin = 12;

Shell::Shell(AppContext context, std::vector<std::string> args, std::unique_ptr<Application> app)
    : context_(std::move(context)),
      args_(std::move(args)),
      autostart_(AutostartEnv::from_system()),
      app_(std::move(app)) {
    runtime_work_.emplace(runtime_.get_executor());
    runtime_thread_ = std::thread([this] { runtime_.run(); });
}

Shell::~Shell() {
    alive_.reset();  // main-thread jobs still queued find the shell gone
    // Every wait that has no bound of its own ends now: a download, an open pkexec prompt. The keyring's unlock
    // prompt is left to the player: gnome-keyring aborts when a prompt it is showing is dismissed by its caller.
    closing_ = true;
    updater_.cancel();
    if (windows_) windows_->stop_threads();
    long_waits_.join();
    // The keyring's thread normally ends at once; one still held by an unlock prompt after a second is left to the
    // process's end rather than holding the quit back (its store is then never freed).
    {
        auto idle = std::make_shared<std::promise<void>>();
        auto done = idle->get_future();
        boost::asio::post(keyring_->pool, [idle] { idle->set_value(); });
        if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
            delete keyring_;
        else
            keyring_->pool.stop();
        keyring_ = nullptr;
    }
    blocking_.stop();
    runtime_work_.reset();
    runtime_.stop();
    if (runtime_thread_.joinable()) runtime_thread_.join();
    // A blocking step still running posts its answer to the stopped run time, which must still exist then.
    blocking_.join();
    windows_.reset();
    tray_.reset();
    app_.reset();
}

void Shell::emit_live(std::string_view event, json payload, std::uint64_t generation) {
    // Delivered on the main thread, and only while the feed that sent it is still the current one: a sign-out
    // or a new token in between silences what an older feed had queued.
    post_to_main([alive = weak_, name = std::string(event), value = std::move(payload), generation] {
        auto shell = alive.lock();
        if (!shell) return;
        Shell& self = **shell;
        {
            std::lock_guard lock(self.live_.task_mutex);
            if (self.live_.generation != generation) return;
        }
        self.emit(name, value);
    });
}

boost::asio::awaitable<Result<std::optional<SecretText>>> Shell::session_token() {
    co_return std::move(*co_await on_pool(keyring(), [this] { return tokens().read(); }));
}

bool Shell::main_window_in_foreground() {
    // Asked from the run time; the windows live on the main thread. No answer within a second counts as a
    // failed query, which means not in the foreground.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    // The job is routinely left queued when the wait gives up; it may run after the shell is gone.
    post_to_main([alive = weak_, answer] {
        auto shell = alive.lock();
        ShellWindow* w = shell && (*shell)->windows_ ? (*shell)->windows_->find(kMainWindow.label) : nullptr;
        answer->set_value(w != nullptr && w->visible() && !w->minimized() && w->focused());
    });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return false;
    return result.get();
}

boost::asio::awaitable<void> Shell::alert_new_notification(const SecretText& token,
                                                           const std::optional<std::string>& threshold,
                                                           const std::atomic<bool>& aborted) {
    AlertActions actions;
    // Windows and notifications are main-thread work; the alert only asks for it and goes on.
    actions.show_popup = [alive = weak_](const PopupNotice& notice) {
        post_to_main([alive, notice] {
            if (auto shell = alive.lock()) (*shell)->show_popup(notice);
        });
    };
    actions.chime = [](std::uint8_t volume) { play_notification_sound(volume); };
    actions.show_toast = [this](const PopupNotice& notice, const std::string& url) {
        post_to_main([alive = weak_, toast = ToastNotice{notice.title, notice.body, url, logo_path_}] {
            if (alive.expired()) return;
            // A click opens the screen the way a second start with the URL does.
            show_toast(toast, [alive](const std::string& link) {
                if (auto shell = alive.lock()) (*shell)->on_second_instance({std::string(kProductName), link});
            });
        });
    };
    co_await run_alert(feed_settings_, live_, popup_, actions, token, threshold, aborted);
}

void Shell::show_popup(const PopupNotice& notice) {
    if (windows_->find(kPopupWindow.label) != nullptr) {
        emit("popup://show", write_popup_notice(notice), kPopupWindow.label);
        return;
    }
    // The bottom-right corner of the primary monitor's work area, 12 logical pixels in from both edges.
    std::optional<Point> position;
    if (auto area = windows_->primary_work_area())
        position = bottom_right_corner(*area, kPopupWindow.width, kPopupWindow.height, kPopupMargin);
    windows_->create(kPopupWindow, position);
}

void Shell::show_main_window() {
    if (ShellWindow* w = windows_ ? windows_->find(kMainWindow.label) : nullptr) w->bring_back(kMainWindow);
}

void Shell::close_popup_window() {
    if (windows_) windows_->destroy(kPopupWindow.label);
}

void Shell::emit(std::string_view event, const json& payload, std::optional<std::string_view> label) {
    if (!windows_) return;
    windows_->run_in_pages(event_script(event, payload), label ? std::optional<std::string>(*label) : std::nullopt);
}

void Shell::deliver_deep_link(const std::string& url) {
    current_deep_link_ = url;
    emit("deep-link://new-url", json::array({url}));
}

void Shell::on_second_instance(const std::vector<std::string>& args) {
    if (auto link = deep_link_from_args(args)) deliver_deep_link(*link);
    if (!has_autostart_flag(args)) show_main_window();
}

void Shell::quit() {
    // Long waits give up first (a pkexec prompt still open is ended; the keyring's thread is not waited for); then
    // a LAN service that listens on its channel is asked to disconnect (no program is run for it); the main thread
    // waits for that a bounded time (the exchange itself gives up after 1.5 s).
    closing_ = true;
    updater_.cancel();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    boost::asio::co_spawn(
        runtime_,
        [this, done]() -> boost::asio::awaitable<void> {
            co_await disconnect_lan_on_quit(lan_settings_, std::chrono::milliseconds(1500));
            done->set_value();
        },
        boost::asio::detached);
    (void)finished.wait_for(std::chrono::seconds(3));
    exit_code_ = 0;
    app_->quit();
}

int Shell::run() {
    const int status = app_->run(*this, args_);
    return status != 0 ? status : exit_code_;
}

void Shell::on_start() {
    if (auto done = setup_app(); !done) {
        std::fprintf(stderr, "%s\n", done.error().full().c_str());
        std::abort();
    }
    if (hooks_.after_setup) hooks_.after_setup(*this);
}

bool Shell::on_close_request(ShellWindow& window) {
    if (window.label() != kMainWindow.label) return false;
    // Closing the main window only hides it; the program lives on in the tray. Without a tray host nothing
    // could bring the window back, so closing it ends the program the way the tray's quit does.
    if (!tray_host()) {
        quit();
        return true;
    }
    window.hide();
    return true;
}

Result<void> Shell::setup_app() {
    current_deep_link_ = deep_link_from_args(args_);

    windows_ = make_windows(context_, *this, closing_);
    // The default window icon; the tray needs it too.
    const bool have_icon = windows_->set_default_icon(app_icon_png());

    windows_->create(kMainWindow, std::nullopt);

    // The toast logo first: the scheme's entry and the tray show that image file.
    logo_path_ = ensure_notification_logo();
    // 1. The URL scheme, at every start so that the entry names the current path; failures are ignored.
    if (autostart_.exe)
        (void)register_url_scheme(SchemeRegistration{user_data_dir(), user_config_dir(), *autostart_.exe,
                                                     app_data_dir() / "notification-logo.png"});
    // 2. The tray.
    if (!have_icon) return Error("cannot create the tray icon: the program has no default window icon");
    // Indicator hosts draw icons from files, and no theme has this one: without the logo file the icon is written
    // elsewhere, and only when no folder takes it does the theme name stand in.
    // The main page words its close button by whether a tray host keeps the program (plugin:tray|host_present).
    auto tray =
        create_tray(logo_path_ ? logo_path_ : ensure_spare_icon_file(),
                    TrayActions{[this] { show_main_window(); }, [this] { quit(); },
                                [this](bool present) { emit("tray://host", json(present), kMainWindow.label); }});
    if (!tray) return std::move(tray).error().context("cannot create the tray icon");
    tray_ = std::move(*tray);
    // 4. The live feed.
    start_live_feed(*this);
    // 5. Autostart.
    apply_autostart_rule(autostart_);
    // 6. Show the window unless started at log-in.
    if (!has_autostart_flag(args_)) show_main_window();
    return {};
}

}  // namespace varkolin::desktop
