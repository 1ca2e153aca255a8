#include "dispatcher.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "chime.hpp"
#include "lan_probe.hpp"
#include "token.hpp"

namespace varkolin::desktop {
namespace {

using json = nlohmann::ordered_json;

// Reads the typed arguments of one call; the first missing or ill-typed one becomes the call's error.
class Args {
public:
    Args(std::string_view command, const json& args) : command_(command), args_(args) {}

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
    const Args a(command, args);
    auto fail = [&](Error error) {
        respond(std::move(error));
        return true;
    };

    // The token commands wait on the keyring (and its unlock prompt) on the keyring's own thread, in the order
    // they came; the page waits for the answer, the window does not.
    if (command == "session_token_get") {
        run_on(app.keyring(), respond, [&app]() -> Answer {
            auto token = app.tokens().read();
            if (!token) return Error(token.error().full());
            return *token ? json(std::string((*token)->view())) : json(nullptr);
        });
    } else if (command == "session_token_set") {
        auto text = a.text("token");
        if (!text) return fail(std::move(text).error());
        run_on(app.keyring(), respond, [&app, token = SecretText(std::move(text).value())]() -> Answer {
            auto stored = app.tokens().write(token.view());
            if (!stored) return Error(stored.error().full());
            start_live_feed(app);
            return null_answer();
        });
    } else if (command == "session_token_clear") {
        run_on(app.keyring(), respond, [&app]() -> Answer {
            // The feed stops even when the store then fails.
            stop_live_feed(app);
            auto cleared = app.tokens().clear();
            return cleared ? null_answer() : Answer(Error(cleared.error().full()));
        });
    } else if (command == "session_token_remembered") {
        run_on(app.keyring(), respond, [&app]() -> Answer { return json(app.tokens().remembered()); });
    } else if (command == "autostart_get") {
        respond(json(autostart_get(app.autostart_env())));
    } else if (command == "autostart_set") {
        auto enabled = a.boolean("enabled");
        if (!enabled) return fail(std::move(enabled).error());
        auto done = set_autostart(app.autostart_env(), *enabled);
        respond(done ? null_answer() : Answer(Error(done.error().full())));
    } else if (command == "live_snapshot") {
        respond(app.live().snapshot());
    } else if (command == "live_set_sound") {
        auto enabled = a.boolean("enabled");
        if (!enabled) return fail(std::move(enabled).error());
        app.live().sound_enabled.store(*enabled);
        respond(null_answer());
    } else if (command == "live_set_volume") {
        auto volume = a.whole("volume", std::numeric_limits<std::uint8_t>::max());
        if (!volume) return fail(std::move(volume).error());
        app.live().volume.store(static_cast<std::uint8_t>(*volume > 100 ? 100 : *volume));
        respond(null_answer());
    } else if (command == "sound_preview") {
        auto volume = a.whole("volume", std::numeric_limits<std::uint8_t>::max());
        if (!volume) return fail(std::move(volume).error());
        // Playing never fails: without a sound server the chime is simply not heard.
        play_notification_sound(static_cast<std::uint8_t>(*volume));
        respond(null_answer());
    } else if (command == "popup_current") {
        auto notice = app.popup().copy();
        respond(notice ? write_popup_notice(*notice) : json(nullptr));
    } else if (command == "popup_dismiss") {
        (void)app.popup().take();
        app.close_popup_window();
        respond(null_answer());
    } else if (command == "popup_open") {
        auto notice = app.popup().take();
        app.close_popup_window();
        app.show_main_window();
        if (notice && notice->link) app.emit("notification://open", json(*notice->link), "main");
        respond(null_answer());
    } else if (command == "lan_setup") {
        run_on(app.blocking(), respond, [s = app.lan_settings()]() -> Answer { return read_lan_setup_status(s); });
    } else if (command == "lan_install") {
        // The prompt waits for the player: a thread of its own, ended when the program closes.
        run_on(app.long_waits(), respond, [s = app.lan_settings(), &closing = app.closing()]() -> Answer {
            auto done = install_lan_service(s, &closing);
            return done ? null_answer() : Answer(std::move(done).error());
        });
    } else if (command == "lan_request") {
        auto request = a.any("request");
        if (!request) return fail(std::move(request).error());
        run_task(app, respond, [r = std::move(request).value(), s = app.lan_settings(), pool = app.blocking()]() {
            return lan_request(r, s, pool);
        });
    } else if (command == "lan_probe") {
        auto host = a.text("host");
        if (!host) return fail(std::move(host).error());
        auto port = a.whole("port", std::numeric_limits<std::uint16_t>::max());
        if (!port) return fail(std::move(port).error());
        run_task(
            app, respond,
            [h = std::move(host).value(), p = static_cast<std::uint16_t>(*port)]() -> boost::asio::awaitable<Answer> {
                auto ms = co_await lan_probe(h, p);
                co_return ms ? json(*ms) : json(nullptr);
            });
    } else {
        return false;
    }
    return true;
}

}  // namespace varkolin::desktop
