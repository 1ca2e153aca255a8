#include "shell.hpp"

#include <chrono>

#include <boost/asio/post.hpp>

#include "bridge.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

// The updater's commands reach the network, so they run on threads of their own and answer from there.
void Shell::updater_command(const std::string& command, const json& args, Respond respond) {
    Shell& shell = *this;
    auto run = [&shell, command, args, respond = std::move(respond)] {
        if (command == "plugin:updater|check") {
            std::chrono::milliseconds timeout = std::chrono::seconds(30);
            if (args.is_object() && args.contains("timeout") && !args["timeout"].is_null()) {
                const json& t = args["timeout"];
                if (!t.is_number() || t.get<double>() <= 0 || t.get<double>() > 600000)
                    return respond(Error(invalid_argument(command, "timeout", "expected milliseconds up to 600000")));
                timeout = std::chrono::milliseconds(static_cast<long long>(t.get<double>()));
            }
            auto found = shell.updater_.check(timeout);
            return respond(found ? Answer(std::move(*found)) : Answer(std::move(found).error()));
        }
        if (command == "plugin:updater|download_and_install") {
            if (!args.is_object() || !args.contains("version") || !args["version"].is_string())
                return respond(Error(invalid_argument(command, "version", "expected a string")));
            auto installed = shell.updater_.download_and_install(
                args["version"].get<std::string>(),
                [&shell](const json& event) { shell.emit("updater://progress", event); });
            return respond(installed ? Answer(json(nullptr)) : Answer(std::move(installed).error()));
        }
        respond(Error(command_not_found(command)));
    };
    boost::asio::post(long_waits_, std::move(run));
}

void Shell::on_call(ShellWindow& from, const std::string& message, Respond respond) {
    auto call = read_call(message);
    if (!call) return respond(std::move(call).error());
    const std::string& command = call->command;
    const json& args = call->args;

    if (command.starts_with("plugin:")) {
        if (!context_.capabilities.allows(from.label(), command))
            return respond(Error(command + " not allowed on window " + from.label()));
        if (command.starts_with("plugin:updater|")) return updater_command(command, args, std::move(respond));
        auto answer = shell_command(from, command, args);
        respond(answer ? std::move(*answer) : Answer(Error(command_not_found(command))));
        return;
    }
    // Each window's page calls only the program commands it is granted; names the program does not know are
    // answered as not found.
    if (Capabilities::is_program_command(command) && !context_.capabilities.allows(from.label(), command))
        return respond(Error(command + " not allowed on window " + from.label()));
    if (!invoke_handler(*this, command, args, respond)) respond(Error(command_not_found(command)));
}

std::optional<Answer> Shell::shell_command(ShellWindow& from, const std::string& command, const json& args) {
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
        return std::nullopt;
    };
    auto missing = [&](const char* key) { return Answer(Error(invalid_argument(command, key, "expected a string"))); };
    const Answer done = json(nullptr);

    if (command == "plugin:window|minimize") {
        from.minimize();
        return done;
    }
    if (command == "plugin:window|unminimize") {
        from.unminimize();
        return done;
    }
    if (command == "plugin:window|toggle_maximize" || command == "plugin:window|internal_toggle_maximize") {
        from.toggle_maximize();
        return done;
    }
    if (command == "plugin:window|close") {
        from.close();
        return done;
    }
    if (command == "plugin:window|show") {
        from.show();
        return done;
    }
    if (command == "plugin:window|set_focus") {
        from.focus();
        return done;
    }
    if (command == "plugin:window|start_dragging") {
        if (auto dragging = from.start_dragging(); !dragging) return Answer(std::move(dragging).error());
        return done;
    }
    if (command == "plugin:window|is_maximized") return json(from.maximized());
    if (command == "plugin:window|is_minimized") return json(from.minimized());
    if (command == "plugin:window|is_visible") return json(from.visible());
    if (command == "plugin:window|is_focused") return json(from.focused());
    if (command == "plugin:app|version") return json(std::string(app_version));
    if (command == "plugin:app|name") return json(std::string(product_name));
    if (command == "plugin:app|identifier") return json(std::string(app_identifier));
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
        auto event = text_arg("event");
        if (!event) return missing("event");
        const json payload = args.contains("payload") ? args["payload"] : json(nullptr);
        if (command == "plugin:event|emit") {
            emit(*event, payload);
            return done;
        }
        auto target = text_arg("target");
        if (!target) return missing("target");
        emit(*event, payload, *target);
        return done;
    }
    if (command == "plugin:deep-link|get_current")
        return current_deep_link_ ? json::array({*current_deep_link_}) : json(nullptr);
    if (command == "plugin:opener|open_url") {
        auto url = text_arg("url");
        if (!url) return missing("url");
        if (!context_.capabilities.allows_url(from.label(), *url))
            return Answer(Error("opening " + *url + " is not allowed"));
        if (auto opened = windows_->open_external(*url); !opened) return Answer(std::move(opened).error());
        return done;
    }
    if (command == "plugin:process|restart") {
        restart_ = true;
        quit();
        return done;
    }
    return std::nullopt;
}

}  // namespace varkolin::desktop
