// The program's own commands as the page calls them through the command bridge: argument reading, routing to the
// command bodies, and the answer (a JSON result or one error text).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "autostart.hpp"
#include "lan.hpp"
#include "live.hpp"
#include "popup.hpp"
#include "token.hpp"

namespace varkolin::desktop {

// A command's answer: a JSON result, or an error whose message() is the text the page's promise rejects with.
using Answer = Result<nlohmann::ordered_json>;
// Answers one call, exactly once, from any thread.
using Respond = std::function<void(Answer)>;

// What the commands reach of the running application.
class AppHandle : public LiveHost {
public:
    virtual Popup& popup() = 0;
    virtual const AutostartEnv& autostart_env() = 0;
    virtual void show_main_window() = 0;
    virtual void close_popup_window() = 0;
    // The pool for short blocking steps (service control, running programs for their versions).
    virtual boost::asio::any_io_executor blocking() = 0;
    // Threads of their own for waits without a bound (an open pkexec prompt, the updater's download), so that the
    // short steps never queue behind them.
    virtual boost::asio::any_io_executor long_waits() = 0;
    // True once the program is closing: a long wait still running gives up.
    virtual const std::atomic<bool>& closing() = 0;
    virtual const LanSettings& lan_settings() = 0;
    // The session token store and the one thread its operations run on, in order.
    virtual SessionTokenStore& tokens() = 0;
    virtual boost::asio::any_io_executor keyring() = 0;
};

// Handles one call of the program's commands. Returns false, without answering, when `command` names none of
// them (the shell then answers with its not-found error). Main-thread commands answer before it returns; the
// token commands answer later from the keyring's thread, task commands from the run time.
bool invoke_handler(AppHandle& app, std::string_view command, const nlohmann::ordered_json& args,
                    const Respond& respond);

// The shell's texts for calls it cannot route.
std::string command_not_found(std::string_view command);
std::string invalid_argument(std::string_view command, std::string_view key, std::string_view problem);

}  // namespace varkolin::desktop
