/*
 * Defines the program's commands and routes a page call to them. invoke_handler finds the command,
 * leaves shell commands and unknown names to its caller, checks the arguments and hands the
 * handler a CommandCall with the page's Respond. A handler answers at once on the calling thread,
 * posts blocking work to one of the AppHandle's executors with run_on, or runs a coroutine on its
 * run time with run_task. Work that outlives the call captures copies of its arguments, since the
 * checked Args live only while the handler runs.
 */
#include "dispatcher.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "chime.hpp"
#include "commands.hpp"
#include "lan.hpp"
#include "lan_probe.hpp"
#include "token.hpp"

namespace varkolin::desktop {
namespace {

using json = nlohmann::ordered_json;

// Commands without a result answer null, which the page's promise resolves with.
Answer null_answer() { return json(nullptr); }

// Runs `body` as a task of the run time and answers with what it gives.
template <class F>
void run_task(AppHandle& app, const Respond& respond, F body) {
    // The task is detached and nothing awaits it, so `respond` and `body` are captured by value to
    // outlive the handler's call.
    boost::asio::co_spawn(
        app.runtime(),
        [respond, body = std::move(body)]() mutable -> boost::asio::awaitable<void> {
            // Every call is answered, even when its task fails in a way no command expects.
            try {
                respond(co_await body());
            } catch (const std::exception& e) {
                // An exception becomes an error whose text is its what().
                respond(Error(e.what()));
            }
        },
        boost::asio::detached);
}

// Runs `body` on `pool` and answers with what it gives.
template <class F>
void run_on(boost::asio::any_io_executor pool, const Respond& respond, F body) {
    boost::asio::post(pool, [respond, body = std::move(body)]() mutable { respond(body()); });
}

}  // namespace

bool invoke_handler(AppHandle& app, std::string_view command, const json& args, const Respond& respond) {
    const Command* c = find_command(command);
    // False tells the caller that the table does not answer this call here.
    if (c == nullptr || c->shell_command) return false;
    auto checked = check_args(c->args, command, args);
    if (!checked) {
        // A refused argument is answered at once and still counts as handled.
        respond(std::move(checked).error());
        return true;
    }
    c->handler(CommandCall{app, command, *checked, respond});
    return true;
}

std::vector<Command> program_commands() {
    constexpr Grant kMain = Grant::MainWindow;
    constexpr Grant kPopup = Grant::MainAndPopup;
    // The token commands wait on the keyring (and its unlock prompt) on the keyring's own thread, in the order
    // they came; the page waits for the answer, the window does not.
    return {
        {"session_token_get",
         kMain,
         {},
         [](const CommandCall& c) {
             // `app` is captured by reference, so the AppHandle must outlive the keyring's queued
             // work.
             run_on(c.app.keyring(), c.respond, [&app = c.app]() -> Answer {
                 auto token = app.tokens().read();
                 // full() keeps the causes, so the page sees all of them in one message, whereas
                 // an error passed on whole is cut by reply_text to its outer text.
                 if (!token) return Error(token.error().full());
                 // A missing token answers null, so the page can tell it apart from a failed read.
                 return *token ? json(std::string((*token)->view())) : json(nullptr);
             });
         }},
        {"session_token_set",
         kMain,
         {text_arg("token")},
         [](const CommandCall& c) {
             // The token is copied out of Args before posting, since the Args end with this call.
             run_on(c.app.keyring(), c.respond, [&app = c.app, token = SecretText(c.args.text("token"))]() -> Answer {
                 auto stored = app.tokens().write(token.view());
                 if (!stored) return Error(stored.error().full());
                 // The feed starts only once the token is stored; a failed write leaves the feed
                 // as it was.
                 start_live_feed(app);
                 return null_answer();
             });
         }},
        {"session_token_clear",
         kMain,
         {},
         [](const CommandCall& c) {
             run_on(c.app.keyring(), c.respond, [&app = c.app]() -> Answer {
                 // The feed stops even when the store then fails.
                 stop_live_feed(app);
                 auto cleared = app.tokens().clear();
                 return cleared ? null_answer() : Answer(Error(cleared.error().full()));
             });
         }},
        {"session_token_remembered",
         kMain,
         {},
         [](const CommandCall& c) {
             run_on(c.app.keyring(), c.respond, [&app = c.app]() -> Answer { return json(app.tokens().remembered()); });
         }},
        {"autostart_get",
         kMain,
         {},
         [](const CommandCall& c) { c.respond(json(autostart_get(c.app.autostart_env()))); }},
        {"autostart_set",
         kMain,
         {boolean_arg("enabled")},
         [](const CommandCall& c) {
             // Runs on the calling thread, with no executor in between.
             auto done = set_autostart(c.app.autostart_env(), c.args.boolean("enabled"));
             c.respond(done ? null_answer() : Answer(Error(done.error().full())));
         }},
        {"live_snapshot", kMain, {}, [](const CommandCall& c) { c.respond(c.app.live().snapshot()); }},
        {"live_set_sound",
         kMain,
         {boolean_arg("enabled")},
         [](const CommandCall& c) {
             c.app.live().sound_enabled.store(c.args.boolean("enabled"));
             c.respond(null_answer());
         }},
        {"live_set_volume",
         kMain,
         {whole_arg("volume", std::numeric_limits<std::uint8_t>::max())},
         [](const CommandCall& c) {
             const auto volume = c.args.whole("volume");
             // The argument may be up to 255 but is stored as at most 100: 180 becomes 100, and 40
             // stays 40.
             c.app.live().volume.store(static_cast<std::uint8_t>(volume > 100 ? 100 : volume));
             c.respond(null_answer());
         }},
        {"sound_preview",
         kMain,
         {whole_arg("volume", std::numeric_limits<std::uint8_t>::max())},
         [](const CommandCall& c) {
             // Playing never fails: without a sound server the chime is simply not heard.
             play_notification_sound(static_cast<std::uint8_t>(c.args.whole("volume")));
             c.respond(null_answer());
         }},
        {"popup_current",
         kPopup,
         {},
         [](const CommandCall& c) {
             // copy() leaves the notice in place, so the page can ask again; dismiss and open take
             // it out.
             auto notice = c.app.popup().copy();
             c.respond(notice ? write_popup_notice(*notice) : json(nullptr));
         }},
        {"popup_dismiss",
         kPopup,
         {},
         [](const CommandCall& c) {
             (void)c.app.popup().take();
             c.app.close_popup_window();
             c.respond(null_answer());
         }},
        {"popup_open",
         kPopup,
         {},
         [](const CommandCall& c) {
             auto notice = c.app.popup().take();
             c.app.close_popup_window();
             c.app.show_main_window();
             // The link goes to the main window only, after it is shown, and only when the notice
             // has one.
             if (notice && notice->link) c.app.emit("notification://open", json(*notice->link), "main");
             c.respond(null_answer());
         }},
        {"lan_setup",
         kMain,
         {},
         [](const CommandCall& c) {
             // The settings are captured by value into the task, which runs on the blocking pool.
             run_on(c.app.blocking(), c.respond,
                    [s = c.app.lan_settings()]() -> Answer { return read_lan_setup_status(s); });
         }},
        {"lan_install",
         kMain,
         {},
         [](const CommandCall& c) {
             // The prompt waits for the player: a thread of its own, ended when the program closes.
             run_on(c.app.long_waits(), c.respond, [s = c.app.lan_settings(), &closing = c.app.closing()]() -> Answer {
                 // `closing` is passed by reference, so the install can see the program closing
                 // while it waits.
                 auto done = install_lan_service(s, &closing);
                 return done ? null_answer() : Answer(std::move(done).error());
             });
         }},
        {"lan_request",
         kMain,
         {json_arg("request")},
         [](const CommandCall& c) {
             // The request JSON is copied out of Args; lan_request also gets the blocking pool.
             run_task(c.app, c.respond,
                      [r = c.args.value("request"), s = c.app.lan_settings(), pool = c.app.blocking()]() {
                          return lan_request(r, s, pool);
                      });
         }},
        {"lan_probe",
         kMain,
         {text_arg("host"), whole_arg("port", std::numeric_limits<std::uint16_t>::max())},
         [](const CommandCall& c) {
             run_task(c.app, c.respond,
                      [h = c.args.text("host"),
                       p = static_cast<std::uint16_t>(c.args.whole("port"))]() -> boost::asio::awaitable<Answer> {
                          auto ms = co_await lan_probe(h, p);
                          // When there is no time, the answer is null.
                          co_return ms ? json(*ms) : json(nullptr);
                      });
         }},
    };
}

}  // namespace varkolin::desktop
