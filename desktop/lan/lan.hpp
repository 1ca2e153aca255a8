// The client's side of the LAN service `varkolin-lan`: the version test of the bundled and installed programs,
// the elevated install, starting the service, and one-line exchanges over the service's control channel. The
// relay's ping probe is lan_probe.hpp.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

#include "lan_settings.hpp"

namespace varkolin::desktop {

// The answer of lan_setup, keys in order: supported, installed, running, bundledVersion, installedVersion,
// needsUpdate.
nlohmann::ordered_json read_lan_setup_status(const LanSettings& settings);
// That answer from the service's state as the platform read it: the version of the bundled program, and of the
// installed one when the service is installed, are asked here.
nlohmann::ordered_json lan_setup_status(const LanSettings& settings, bool installed, bool running);

// Runs `program version` (no shell, no input) and returns what it printed, trimmed; none on any failure.
std::optional<std::string> service_program_version(const std::filesystem::path& program,
                                                   std::chrono::milliseconds limit);

// Starts the unit when it is stopped and waits until it runs; "not_installed" or a Persian text on failure.
Result<void> ensure_lan_service_running(const LanSettings& settings);
// Runs the bundled program's `install` through pkexec; "cancelled" when the prompt was dismissed, or when `cancel`
// turned true while the prompt was still open (the program is closing; pkexec is ended).
Result<void> install_lan_service(const LanSettings& settings, const std::atomic<bool>* cancel = nullptr);

// One request line to the service and its one reply line, parsed; the reply as it came.
boost::asio::awaitable<Result<nlohmann::ordered_json>> control_request(nlohmann::ordered_json request,
                                                                       const LanSettings& settings);
// lan_request: a connect starts the service first; anything else goes to the service when it listens on its
// channel and is answered idle when nothing does (no process is run for it). Blocking steps run on `blocking`.
boost::asio::awaitable<Result<nlohmann::ordered_json>> lan_request(nlohmann::ordered_json request, LanSettings settings,
                                                                   boost::asio::any_io_executor blocking);
// The tray's quit: asks the service to disconnect when it listens on its channel (no process is run, nothing is
// started), giving up after `limit`.
boost::asio::awaitable<void> disconnect_lan_on_quit(LanSettings settings, std::chrono::milliseconds limit);

}  // namespace varkolin::desktop
