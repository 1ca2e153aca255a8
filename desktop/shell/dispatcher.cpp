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
#include "lan_probe.hpp"
#include "token.hpp"

namespace varkolin::desktop {
namespace {

using json = nlohmann::ordered_json;

// Reads the typed arguments of one call; the first missing or ill-typed one becomes the call's error.
class Args {
public:
    explicit Args(const CommandCall& call) : command_(call.command), args_(call.args) {}

    Result<const json*> raw(std::string_view key) const {
        if (!args_.is_object()) return fail(key, "missing required key");
        auto it = args_.find(key);
        if (it == args_.end()) return fail(key, "missing required key");
        return &*it;
    }
    Result<bool> boolean(std::string_view key) const {
        auto v = raw(key);
        if (!v) return std::move(v).error();
        if (!(*v)->is_boolean()) return fail(key, "expected a boolean");
        return (*v)->get<bool>();
    }
    Result<std::string> text(std::string_view key) const {
        auto v = raw(key);
        if (!v) return std::move(v).error();
        if (!(*v)->is_string()) return fail(key, "expected a string");
        return (*v)->get<std::string>();
    }
    Result<std::uint64_t> whole(std::string_view key, std::uint64_t max) const {
        auto v = raw(key);
        if (!v) return std::move(v).error();
        const json& n = **v;
        const std::string range = "expected an integer from 0 to " + std::to_string(max);
        if (n.is_number_unsigned() && n.get<std::uint64_t>() <= max) return n.get<std::uint64_t>();
        if (n.is_number_integer() && n.get<std::int64_t>() >= 0 &&
            static_cast<std::uint64_t>(n.get<std::int64_t>()) <= max)
            return static_cast<std::uint64_t>(n.get<std::int64_t>());
        return fail(key, range);
    }
    Result<json> any(std::string_view key) const {
        auto v = raw(key);
        if (!v) return std::move(v).error();
        return **v;
    }

private:
    Error fail(std::string_view key, std::string_view problem) const {
        return Error(invalid_argument(command_, key, problem));
    }
    std::string_view command_;
    const json& args_;
};

Answer null_answer() { return json(nullptr); }

// Runs `body` as a task of the run time and answers with what it gives.
template <class F>
void run_task(AppHandle& app, const Respond& respond, F body) {
    boost::asio::co_spawn(
        app.runtime(),
        [respond, body = std::move(body)]() mutable -> boost::asio::awaitable<void> {
            // Every call is answered, even when its task fails in a way no command expects.
            try {
                respond(co_await body());
            } catch (const std::exception& e) {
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

std::string command_not_found(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string invalid_argument(std::string_view command, std::string_view key, std::string_view problem) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(problem);
}

bool invoke_handler(AppHandle& app, std::string_view command, const json& args, const Respond& respond) {
    const Command* c = find_command(command);
    if (c == nullptr || c->shell_command) return false;
    c->handler(CommandCall{app, command, args, respond});
    return true;
}

std::vector<Command> program_commands() {
    using enum ArgType;
    constexpr Grant kMain = Grant::MainWindow;
    constexpr Grant kPopup = Grant::MainAndPopup;
    // The token commands wait on the keyring (and its unlock prompt) on the keyring's own thread, in the order
    // they came; the page waits for the answer, the window does not.
    return {
        {"session_token_get",
         kMain,
         {},
         [](const CommandCall& c) {
             run_on(c.app.keyring(), c.respond, [&app = c.app]() -> Answer {
                 auto token = app.tokens().read();
                 if (!token) return Error(token.error().full());
                 return *token ? json(std::string((*token)->view())) : json(nullptr);
             });
         }},
        {"session_token_set",
         kMain,
         {{"token", Text}},
         [](const CommandCall& c) {
             auto text = Args(c).text("token");
             if (!text) return c.respond(std::move(text).error());
             run_on(c.app.keyring(), c.respond,
                    [&app = c.app, token = SecretText(std::move(text).value())]() -> Answer {
                        auto stored = app.tokens().write(token.view());
                        if (!stored) return Error(stored.error().full());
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
         {{"enabled", Boolean}},
         [](const CommandCall& c) {
             auto enabled = Args(c).boolean("enabled");
             if (!enabled) return c.respond(std::move(enabled).error());
             auto done = set_autostart(c.app.autostart_env(), *enabled);
             c.respond(done ? null_answer() : Answer(Error(done.error().full())));
         }},
        {"live_snapshot", kMain, {}, [](const CommandCall& c) { c.respond(c.app.live().snapshot()); }},
        {"live_set_sound",
         kMain,
         {{"enabled", Boolean}},
         [](const CommandCall& c) {
             auto enabled = Args(c).boolean("enabled");
             if (!enabled) return c.respond(std::move(enabled).error());
             c.app.live().sound_enabled.store(*enabled);
             c.respond(null_answer());
         }},
        {"live_set_volume",
         kMain,
         {{"volume", Number}},
         [](const CommandCall& c) {
             auto volume = Args(c).whole("volume", std::numeric_limits<std::uint8_t>::max());
             if (!volume) return c.respond(std::move(volume).error());
             c.app.live().volume.store(static_cast<std::uint8_t>(*volume > 100 ? 100 : *volume));
             c.respond(null_answer());
         }},
        {"sound_preview",
         kMain,
         {{"volume", Number}},
         [](const CommandCall& c) {
             auto volume = Args(c).whole("volume", std::numeric_limits<std::uint8_t>::max());
             if (!volume) return c.respond(std::move(volume).error());
             // Playing never fails: without a sound server the chime is simply not heard.
             play_notification_sound(static_cast<std::uint8_t>(*volume));
             c.respond(null_answer());
         }},
        {"popup_current",
         kPopup,
         {},
         [](const CommandCall& c) {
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
             if (notice && notice->link) c.app.emit("notification://open", json(*notice->link), "main");
             c.respond(null_answer());
         }},
        {"lan_setup",
         kMain,
         {},
         [](const CommandCall& c) {
             run_on(c.app.blocking(), c.respond,
                    [s = c.app.lan_settings()]() -> Answer { return read_lan_setup_status(s); });
         }},
        {"lan_install",
         kMain,
         {},
         [](const CommandCall& c) {
             // The prompt waits for the player: a thread of its own, ended when the program closes.
             run_on(c.app.long_waits(), c.respond, [s = c.app.lan_settings(), &closing = c.app.closing()]() -> Answer {
                 auto done = install_lan_service(s, &closing);
                 return done ? null_answer() : Answer(std::move(done).error());
             });
         }},
        {"lan_request",
         kMain,
         {{"request", Json}},
         [](const CommandCall& c) {
             auto request = Args(c).any("request");
             if (!request) return c.respond(std::move(request).error());
             run_task(c.app, c.respond,
                      [r = std::move(request).value(), s = c.app.lan_settings(), pool = c.app.blocking()]() {
                          return lan_request(r, s, pool);
                      });
         }},
        {"lan_probe",
         kMain,
         {{"host", Text}, {"port", Number}},
         [](const CommandCall& c) {
             const Args a(c);
             auto host = a.text("host");
             if (!host) return c.respond(std::move(host).error());
             auto port = a.whole("port", std::numeric_limits<std::uint16_t>::max());
             if (!port) return c.respond(std::move(port).error());
             run_task(c.app, c.respond,
                      [h = std::move(host).value(),
                       p = static_cast<std::uint16_t>(*port)]() -> boost::asio::awaitable<Answer> {
                          auto ms = co_await lan_probe(h, p);
                          co_return ms ? json(*ms) : json(nullptr);
                      });
         }},
    };
}

}  // namespace varkolin::desktop
