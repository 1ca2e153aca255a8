// Service control on Linux: the systemd unit's state and start through systemctl, the elevated install through
// pkexec, and the version test of the service's program files. Every program is run by its absolute path with a
// fixed environment, its output bounded.
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <thread>

#include <varkolin/os_error.hpp>
#include <varkolin/process.hpp>

#include "lan.hpp"
#include "lan_texts.hpp"

namespace varkolin::desktop {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// The install's failure, naming the log file of the service.
constexpr const char* kTextInstallFailed = "نصب سرویس LAN ناموفق بود (جزئیات: /var/log/varkolin/lan.log).";

// What is kept of a tool's output: a unit's two properties, a version line, an error sentence.
constexpr std::size_t kMaxToolOutput = 64 * 1024;

// pkexec's exit codes: the prompt was dismissed; not authorised or no prompt could be shown.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

ProcessSettings tool_settings(std::chrono::milliseconds limit, ErrorStream error_stream) {
    ProcessSettings p;
    p.time_limit = limit;
    p.error_stream = error_stream;
    p.output_limit = kMaxToolOutput;
    return p;
}

// The unit as systemd reports it.
struct UnitState {
    bool loaded = false;
    std::string active;  // active, reloading, inactive, failed, activating, deactivating
    bool running() const { return loaded && (active == "active" || active == "reloading"); }
    bool stopped() const { return loaded && (active == "inactive" || active == "failed"); }
};

// The two properties out of `systemctl show`'s lines.
UnitState parse_unit_state(std::string_view out) {
    UnitState state;
    while (!out.empty()) {
        const std::size_t nl = std::min(out.find('\n'), out.size());
        const std::string_view line = out.substr(0, nl);
        if (line == "LoadState=loaded") state.loaded = true;
        if (line.starts_with("ActiveState=")) state.active = line.substr(12);
        out.remove_prefix(std::min(nl + 1, out.size()));
    }
    return state;
}

std::optional<UnitState> query_unit(const LanSettings& s) {
    const auto r = run_process({s.systemctl.string(), "show", "--property=LoadState,ActiveState", "--", s.unit},
                               tool_settings(s.start_wait, ErrorStream::Discarded));
    if (!r.succeeded()) return std::nullopt;
    return parse_unit_state(r.out);
}

}  // namespace

std::optional<std::string> service_program_version(const std::filesystem::path& program,
                                                   std::chrono::milliseconds limit) {
    const auto r = run_process({program.string(), "version"}, tool_settings(limit, ErrorStream::Discarded));
    if (!r.succeeded()) return std::nullopt;
    return output_text(r.out);
}

json read_lan_setup_status(const LanSettings& s) {
    const auto unit = query_unit(s);
    const bool installed = unit && unit->loaded;
    const bool running = installed && unit->running();
    return lan_setup_status(s, installed, running);
}

// systemd is asked for the unit's state once; only a stopped unit is started (a starting or stopping one is left
// to finish), then the wait watches the state until the unit runs.
Result<void> ensure_lan_service_running(const LanSettings& s) {
    auto unit = query_unit(s);
    if (!unit || !unit->loaded) return Error(kTextNotInstalled);
    if (unit->running()) return {};
    if (unit->stopped()) {
        const auto r = run_process({s.systemctl.string(), "start", "--no-block", "--", s.unit},
                                   tool_settings(s.start_wait, ErrorStream::Merged));
        if (r.start_error != 0) return Error(kTextStartFailed + os_error_text(r.start_error));
        if (r.exit_code != 0) {
            std::string detail = output_text(r.out);
            if (!detail.empty()) detail += " ";
            return Error(kTextStartFailed + detail + "(systemctl exit " + std::to_string(r.exit_code) + ")");
        }
    }
    const auto deadline = Clock::now() + s.start_wait;
    while (true) {
        if (Clock::now() >= deadline) return Error(kTextStartTimeout);
        unit = query_unit(s);
        if (unit && unit->running()) return {};
        std::this_thread::sleep_for(s.poll);
    }
}

Result<void> install_lan_service(const LanSettings& s, const std::atomic<bool>* cancel) {
    std::error_code ec;
    if (s.bundled.empty() || !std::filesystem::exists(s.bundled, ec)) return Error(kTextNoBundled);
    // No time limit: the prompt waits for the player.
    auto settings = tool_settings(std::chrono::milliseconds(0), ErrorStream::Discarded);
    settings.cancel = cancel;
    const auto r = run_process({s.pkexec.string(), s.bundled.string(), "install"}, settings);
    if (r.cancelled) return Error(kTextCancelled);
    if (r.start_error != 0) return Error(kTextInstallNotStarted + os_error_text(r.start_error));
    if (r.exit_code == kPkexecDismissed) return Error(kTextCancelled);
    if (r.exit_code == kPkexecRefused) return Error(std::string(kTextInstallNotStarted) + "pkexec refused (exit 127)");
    if (r.exit_code != 0) return Error(kTextInstallFailed);
    return {};
}

}  // namespace varkolin::desktop
