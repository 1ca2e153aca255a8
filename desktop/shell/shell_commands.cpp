/*
 * Routes the pages' JSON calls to the shell and defines the commands the shell itself answers.
 * on_call parses a message, checks the calling window's grant, validates the arguments against the
 * entry's specs, then hands a CommandCall to the entry's handler, which answers through `respond`.
 * Window commands act on the calling window and answer at once; the updater commands are posted to
 * the long_waits_ pool and answer from its threads; the event commands pass their payload on to
 * Shell::emit, which runs a script in the pages.
 */
#include "shell.hpp"

#include <chrono>

#include <boost/asio/post.hpp>

#include "bridge.hpp"
#include "commands.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;

void Shell::on_call(ShellWindow& from, const std::string& message, Respond respond) {
    auto call = read_call(message);
    // A message that cannot be read is answered with its read error and goes no further.
    if (!call) return respond(std::move(call).error());
    const std::string& command = call->command;
    // Each window's page calls only the commands it is granted; names the program does not know are answered as
    // not found.
    const Command* entry = find_command(command);
    // The grant check covers known commands and any name with the "plugin:" prefix, so an unknown
    // "plugin:" name that the window is not granted is answered as not allowed rather than not
    // found. An unknown name without the prefix skips the check.
    if ((entry != nullptr || command.starts_with("plugin:")) &&
        !window_may_call(context_.capabilities, from.label(), command))
        return respond(Error(command + " not allowed on window " + from.label()));
    if (entry == nullptr) return respond(Error(command_not_found(command)));
    // The handler only ever sees arguments that passed the entry's specs, so handlers read them
    // without checking again.
    auto args = check_args(entry->args, command, call->args);
    if (!args) return respond(std::move(args).error());
    // The handler answers through `respond` itself, possibly later and from another thread, as the
    // updater commands do.
    entry->handler(CommandCall{*this, command, *args, respond, this, &from});
}

namespace {

// The longest wait the page may ask an update check for.
constexpr std::uint64_t kMaxUpdateCheckMs = 600000;

// The null answer of every command that has nothing to tell.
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
    // The query's bool is the whole answer; for example, is_maximized on a maximized window
    // answers true.
    c.respond(json(((*c.from).*Query)()));
}

// Sends the event a page emits: to every window, or to the window `target` names.
void emit_event(const CommandCall& c, bool to_target) {
    const std::string& event = c.args.text("event");
    const json& payload = c.args.value("payload");
    // Without a target, the event goes to every window. Shell::emit does nothing while no windows
    // exist, yet the call is still answered with null.
    if (!to_target) {
        c.shell->emit(event, payload);
        return done(c);
    }
    // The target label narrows run_in_pages to that one window.
    c.shell->emit(event, payload, c.args.text("target"));
    done(c);
}

}  // namespace

std::vector<Command> Shell::shell_commands() {
    constexpr Grant kMain = Grant::MainWindow;
    auto shell_command = [](std::string_view name, Grant grant, std::vector<ArgSpec> args,
                            std::function<void(const CommandCall&)> handler) {
        return Command{name, grant, std::move(args), std::move(handler), true};
    };
    // The updater's commands reach the network, so they run on threads of their own and answer from there.
    auto updater_command = [](const CommandCall& c, std::function<void(Shell&, const Args&, const Respond&)> body) {
        Shell& shell = *c.shell;
        // `shell` is captured by reference, while the arguments and `respond` are copied so that
        // they outlive this call. ~Shell cancels the updater and joins long_waits_ while its
        // members still exist, which keeps that reference valid while the job runs.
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
                          // A drag that cannot start answers with its error instead of null.
                          if (auto dragging = c.from->start_dragging(); !dragging)
                              return c.respond(std::move(dragging).error());
                          done(c);
                      }),
        shell_command("plugin:window|is_maximized", kMain, {}, window_query<&ShellWindow::maximized>),
        shell_command("plugin:window|is_minimized", kMain, {}, window_query<&ShellWindow::minimized>),
        shell_command("plugin:window|is_visible", kMain, {}, window_query<&ShellWindow::visible>),
        shell_command("plugin:window|is_focused", kMain, {}, window_query<&ShellWindow::focused>),
        // Whether closing the main window keeps the program in the tray; "tray://host" tells each change.
        shell_command("plugin:tray|host_present", kMain, {},
                      [](const CommandCall& c) { c.respond(json(c.shell->tray_host())); }),
        shell_command("plugin:app|version", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(app_version))); }),
        shell_command("plugin:app|name", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(kProductName))); }),
        shell_command("plugin:app|identifier", kMain, {},
                      [](const CommandCall& c) { c.respond(json(std::string(kAppIdentifier))); }),
        shell_command("plugin:event|emit", kMain, {text_arg("event"), json_arg("payload", true)},
                      [](const CommandCall& c) { emit_event(c, false); }),
        shell_command("plugin:event|emit_to", kMain, {text_arg("event"), text_arg("target"), json_arg("payload", true)},
                      [](const CommandCall& c) { emit_event(c, true); }),
        shell_command("plugin:deep-link|get_current", kMain, {},
                      [](const CommandCall& c) {
                          const auto& link = c.shell->current_deep_link_;
                          c.respond(link ? json::array({*link}) : json(nullptr));
                      }),
        shell_command("plugin:opener|open_url", kMain, {text_arg("url")},
                      [](const CommandCall& c) {
                          const std::string& url = c.args.text("url");
                          // The URL is checked against the calling window's capabilities before
                          // the system's handler gets it.
                          if (!c.shell->context_.capabilities.allows_url(c.from->label(), url))
                              return c.respond(Error("opening " + url + " is not allowed"));
                          if (auto opened = c.shell->windows_->open_external(url); !opened)
                              return c.respond(std::move(opened).error());
                          done(c);
                      }),
        shell_command("plugin:updater|check", kMain, {optional_milliseconds_arg("timeout", kMaxUpdateCheckMs)},
                      [updater_command](const CommandCall& c) {
                          updater_command(c, [](Shell& shell, const Args& args, const Respond& respond) {
                              // The check waits 30 s when the page gives no timeout. The argument
                              // spec caps a given one at kMaxUpdateCheckMs, so a request for 5000
                              // waits 5 s.
                              std::chrono::milliseconds timeout = std::chrono::seconds(30);
                              if (auto t = args.number("timeout"))
                                  timeout = std::chrono::milliseconds(static_cast<long long>(*t));
                              auto found = shell.updater_.check(timeout);
                              respond(found ? Answer(std::move(*found)) : Answer(std::move(found).error()));
                          });
                      }),
        shell_command("plugin:updater|download_and_install", kMain, {text_arg("version")},
                      [updater_command](const CommandCall& c) {
                          updater_command(c, [](Shell& shell, const Args& args, const Respond& respond) {
                              auto installed = shell.updater_.download_and_install(
                                  args.text("version"),
                                  [&shell](const json& event) { shell.emit("updater://progress", event); });
                              respond(installed ? Answer(json(nullptr)) : Answer(std::move(installed).error()));
                          });
                      }),
        shell_command("plugin:process|restart", kMain, {},
                      [](const CommandCall& c) {
                          // restart_ is set before quit, which waits up to 3 s for the LAN
                          // disconnect and then ends the application with exit code 0. The call is
                          // answered with null only after quit returns.
                          c.shell->restart_ = true;
                          c.shell->quit();
                          done(c);
                      }),
    };
}

}  // namespace varkolin::desktop
