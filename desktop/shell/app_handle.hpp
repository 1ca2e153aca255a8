// What the commands reach of the running application: the shell implements it, the tests give one of their own.
#pragma once

#include <atomic>

#include <boost/asio/any_io_executor.hpp>

#include "autostart.hpp"
#include "lan_settings.hpp"
#include "live.hpp"
#include "popup.hpp"
#include "token.hpp"

namespace varkolin::desktop {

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

}  // namespace varkolin::desktop
