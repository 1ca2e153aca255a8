#include "shell.hpp"

#include <chrono>

#include <boost/asio/post.hpp>

#include "bridge.hpp"
#include "commands.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

void Shell::on_call(ShellWindow& from, const std::string& message, Respond respond) {
    auto call = read_call(message);
    if (!call) return respond(std::move(call).error());
    const std::string& command = call->command;
    // Each window's page calls only the commands it is granted; names the program does not know are answered as
    // not found.
    const Command* entry = find_command(command);
    if ((entry != nullptr || command.starts_with("plugin:")) &&
        !window_may_call(context_.capabilities, from.label(), command))
        return respond(Error(command + " not allowed on window " + from.label()));
    if (entry == nullptr) return respond(Error(command_not_found(command)));
    entry->handler(CommandCall{*this, command, call->args, respond, this, &from});
}

namespace {

std::optional<std::string> text_arg(const json& args, const char* key) {
    if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
    return std::nullopt;
}

void missing(const CommandCall& c, const char* key) {
    c.respond(Error(invalid_argument(c.command, key, "expected a string")));
}

void done(const CommandCall& c) { c.respond(json(nullptr)); }

// A command of the calling window that answers nothing.
template <void (ShellWindow::*Action)()>
void window_action(const CommandCall& c) {
    ((*c.from).*Action)();
    done(c);
}

// A command of the calling window that answers what it tells.
template <bool (ShellWindow::*Query)() const>
void window_query(const CommandCall& c) {
    c.respond(json(((*c.from).*Query)()));
}

// Sends the event a page emits: to every window, or to the window `target` names.
void emit_event(const CommandCall& c, bool to_target) {
    auto event = text_arg(c.args, "event");
    if (!event) return missing(c, "event");
    const json payload = c.args.contains("payload") ? c.args["payload"] : json(nullptr);
    if (!to_target) {
        c.shell->emit(*event, payload);
        return done(c);
    }
    auto target = text_arg(c.args, "target");
    if (!target) return missing(c, "target");
    c.shell->emit(*event, payload, *target);
    done(c);
}

}  // namespace

std::vector<Command> Shell::shell_commands() {
    using enum ArgType;
    constexpr Grant kMain = Grant::MainWindow;
    auto shell_command = [](std::string_view name, Grant grant, std::vector<ArgSpec> args,
                            std::function<void(const CommandCall&)> handler) {
        return Command{name, grant, std::move(args), std::move(handler), true};
    };
    // The updater's commands reach the network, so they run on threads of their own and answer from there.
    auto updater_command = [](const CommandCall& c, std::function<void(Shell&, const json&, const Respond&)> body) {
        Shell& shell = *c.shell;
        boost::asio::post(shell.long_waits_, [&shell, body = std::move(body), args = c.args, respond = c.respond] {
            body(shell, args, respond);
        });
    };
    return {
        shell_command("plugin:window|minimize", kMain, {}, window_action<&ShellWindow::minimize>),
        shell_command("plugin:window|unminimize", kMain, {}, window_action<&ShellWindow::unminimize>),
        shell_command("plugin:window|toggle_maximize", kMain, {}, window_action<&ShellWindow::toggle_maximize>),
        // The webview's own title bar asks for it by this name.
        shell_command("plugin:window|internal_toggle_maximize", kMain, {},
                      window_action<&ShellWindow::toggle_maximize>),
        shell_command("plugin:window|close", kMain, {}, window_action<&ShellWindow::close>),
        shell_command("plugin:window|show", kMain, {}, window_action<&ShellWindow::show>),
        shell_command("plugin:window|set_focus", kMain, {}, window_action<&ShellWindow::focus>),
        shell_command("plugin:window|start_dragging", kMain, {},
                      [](const CommandCall& c) {
                          if (auto dragging = c.from->start_dragging(); !dragging)
                              return c.respond(std::move(dragging).error());
                          done(c);
                      }),
        shell_command("plugin:window|is_maximized", kMain, {}, window_query<&ShellWindow::maximized>),
        shell_command("plugin:window|is_minimized", kMain, {}, window_query<&ShellWindow::minimized>),
        shell_command("plugin:window|is_visible", kMain, {}, window_query<&ShellWindow::visible>),
        shell_command("plugin:window|is_focused", kMain, {}, window_query<&ShellWindow::focused>),
        shell_command("plugin:app|version", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(app_version))); }),
        shell_command("plugin:app|name", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(kProductName))); }),
        shell_command("plugin:app|identifier", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(kAppIdentifier))); }),
        shell_command("plugin:event|emit", kMain, {{"event", Text}, {"payload", Json, true}},
                      [](const CommandCall& c) { emit_event(c, false); }),
        shell_command("plugin:event|emit_to", kMain, {{"target", Text}, {"event", Text}, {"payload", Json, true}},
                      [](const CommandCall& c) { emit_event(c, true); }),
        shell_command("plugin:deep-link|get_current", kMain, {},
                      [](const CommandCall& c) {
                          const auto& link = c.shell->current_deep_link_;
                          c.respond(link ? json::array({*link}) : json(nullptr));
                      }),
        shell_command("plugin:opener|open_url", kMain, {{"url", Text}},
                      [](const CommandCall& c) {
                          auto url = text_arg(c.args, "url");
                          if (!url) return missing(c, "url");
                          if (!c.shell->context_.capabilities.allows_url(c.from->label(), *url))
                              return c.respond(Error("opening " + *url + " is not allowed"));
                          if (auto opened = c.shell->windows_->open_external(*url); !opened)
                              return c.respond(std::move(opened).error());
                          done(c);
                      }),
        shell_command("plugin:updater|check", kMain, {{"timeout", Number, true}},
                      [updater_command](const CommandCall& c) {
                          updater_command(c, [command = std::string(c.command)](Shell& shell, const json& args,
                                                                                const Respond& respond) {
                              std::chrono::milliseconds timeout = std::chrono::seconds(30);
                              if (args.is_object() && args.contains("timeout") && !args["timeout"].is_null()) {
                                  const json& t = args["timeout"];
                                  if (!t.is_number() || t.get<double>() <= 0 || t.get<double>() > 600000)
                                      return respond(Error(
                                          invalid_argument(command, "timeout", "expected milliseconds up to 600000")));
                                  timeout = std::chrono::milliseconds(static_cast<long long>(t.get<double>()));
                              }
                              auto found = shell.updater_.check(timeout);
                              respond(found ? Answer(std::move(*found)) : Answer(std::move(found).error()));
                          });
                      }),
        shell_command("plugin:updater|download_and_install", kMain, {{"version", Text}},
                      [updater_command](const CommandCall& c) {
                          updater_command(c, [command = std::string(c.command)](Shell& shell, const json& args,
                                                                                const Respond& respond) {
                              if (!args.is_object() || !args.contains("version") || !args["version"].is_string())
                                  return respond(Error(invalid_argument(command, "version", "expected a string")));
                              auto installed = shell.updater_.download_and_install(
                                  args["version"].get<std::string>(),
                                  [&shell](const json& event) { shell.emit("updater://progress", event); });
                              respond(installed ? Answer(json(nullptr)) : Answer(std::move(installed).error()));
                          });
                      }),
        shell_command("plugin:process|restart", kMain, {},
                      [](const CommandCall& c) {
                          c.shell->restart_ = true;
                          c.shell->quit();
                          done(c);
                      }),
    };
}

}  // namespace varkolin::desktop
