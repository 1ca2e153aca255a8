#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "engine.hpp"
#include "install_linux.hpp"
#include "texts.hpp"
#include "varkolin/executable_path.hpp"
#include "varkolin/file_replace.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"

namespace varkolin::lan {

namespace fs = std::filesystem;

InstallLayout InstallLayout::under(const fs::path& root) {
    InstallLayout layout;
    layout.folder = root / layout.folder.relative_path();
    layout.unit_file = root / layout.unit_file.relative_path();
    layout.rule_file = root / layout.rule_file.relative_path();
    layout.log_path = (root / fs::path(layout.log_path).relative_path()).string();
    return layout;
}

std::string unit_text(const fs::path& exe) {
    // No [Install] section: the service starts on demand only, never at boot. No restart: a service that stopped
    // itself when idle, or failed, stays stopped until a client starts it. The descriptor limit leaves room beside
    // the control socket's capped connections.
    return std::string("# ") + kServiceDescription +
           "\n"
           "[Unit]\n"
           "Description=" +
           kServiceDisplayName +
           "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           exe.string() +
           " service\n"
           "Restart=no\n"
           "LimitNOFILE=" +
           std::to_string(kServiceOpenFiles) + "\n";
}

std::string polkit_rule_text() {
    return std::string(
               "// Local active users may start the Varkolin LAN service; stopping or changing it stays with root.\n"
               "polkit.addRule(function(action, subject) {\n"
               "    if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
               "        action.lookup(\"unit\") == \"") +
           kUnitName +
           "\" &&\n"
           "        action.lookup(\"verb\") == \"start\" &&\n"
           "        subject.local && subject.active) {\n"
           "        return polkit.Result.YES;\n"
           "    }\n"
           "});\n";
}

namespace {

constexpr int kStopPolls = 40;
constexpr std::chrono::milliseconds kStopPoll{250};
constexpr int kCopyAttempts = 20;
constexpr std::chrono::milliseconds kCopyPause{250};

// What systemd knows of the unit.
struct UnitState {
    std::string load;    // "loaded", "not-found", "masked", …
    std::string active;  // "active", "inactive", "failed", "activating", "deactivating", …
    bool exists() const { return load != "not-found"; }
    bool stopped() const { return active == "inactive" || active == "failed"; }
};

Result<UnitState> query_unit(const InstallLayout& layout) {
    auto out = run_command(layout.systemctl, {"show", "--property=LoadState", "--property=ActiveState", kUnitName});
    if (!out) return std::move(out).error().context(text::kSystemCall);
    UnitState state;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("LoadState=")) state.load = line.substr(10);
        if (line.starts_with("ActiveState=")) state.active = line.substr(12);
    }
    if (state.load.empty() || state.active.empty())
        return Error("systemctl show gave no unit state").context(text::kSystemCall);
    return state;
}

// Only one who may write units may install or remove the service; systemd must answer. Nothing is changed yet.
Result<UnitState> reach_service_manager(const InstallLayout& layout) {
    if (::faccessat(AT_FDCWD, layout.unit_file.parent_path().c_str(), W_OK, AT_EACCESS) != 0)
        return os_error(errno).context(text::kSystemCall);
    return query_unit(layout);
}

Result<void> reload_systemd(const InstallLayout& layout) {
    if (auto r = run_command(layout.systemctl, {"daemon-reload"}); !r)
        return std::move(r).error().context(text::kSystemCall);
    return {};
}

// Asks the service to stop and waits about 10 s for it.
Result<void> stop_service_and_wait(const InstallLayout& layout) {
    auto state = query_unit(layout);
    if (!state) return std::move(state).error();
    if (state->stopped()) return {};
    // --no-block: the wait below is ours. A refused stop shows as a service that does not stop.
    (void)run_command(layout.systemctl, {"stop", "--no-block", kUnitName});
    for (int i = 0; i < kStopPolls; ++i) {
        state = query_unit(layout);
        if (!state) return std::move(state).error();
        if (state->stopped()) return {};
        std::this_thread::sleep_for(kStopPoll);
    }
    return Error(text::kServiceDidNotStop);
}

// A file kept busy (or a folder in the way) gets about 5 s to come free.
Result<void> copy_with_retries(const fs::path& source, const fs::path& dest) {
    Error last;
    for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
        auto r = replace_file_with_copy(dest, source, 0755);
        if (r) return {};
        last = std::move(r).error();
        if (attempt < kCopyAttempts) std::this_thread::sleep_for(kCopyPause);
    }
    return std::move(last).context("copying " + source.string() + " to " + dest.string());
}

Result<void> write_text_file(const fs::path& dest, std::string_view text) {
    if (auto r = replace_file(dest, text, 0644); !r) return std::move(r).error().context("writing " + dest.string());
    return {};
}

// The same file, whatever the path says (links, "..", another spelling): device and inode.
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes a file that may be absent already.
Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno).context("removing " + path.string());
    return {};
}

}  // namespace

Result<void> install_service(const InstallLayout& layout) {
    // Folders made here (the installation folder, a missing parent or rules folder) must never come out writable
    // for others, whatever umask the caller handed down through pkexec or sudo.
    ::umask(022);
    log_line(std::string("installing ") + kLanVersion + " into " + layout.folder.string());

    auto state = reach_service_manager(layout);
    if (!state) return std::move(state).error();
    if (state->exists())
        if (auto r = stop_service_and_wait(layout); !r) return r;

    // The folder only root may change: a copy run as root is started from it.
    std::error_code ec;
    fs::create_directories(layout.folder.parent_path(), ec);
    if (ec) return os_error(ec.value());
    if (::mkdir(layout.folder.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);

    auto running_path = executable_path();
    if (!running_path) return std::move(running_path).error();
    const fs::path& running = *running_path;
    const fs::path installed = layout.executable();
    if (!same_file(running, installed))
        if (auto r = copy_with_retries(running, installed); !r) return r;

    if (auto r = write_text_file(layout.unit_file, unit_text(installed)); !r) return r;
    if (auto r = reload_systemd(layout); !r) return r;

    fs::create_directories(layout.rule_file.parent_path(), ec);
    if (auto r = write_text_file(layout.rule_file, polkit_rule_text()); !r) return r;

    log_line("installed");
    return {};
}

Result<void> uninstall_service(const InstallLayout& layout) {
    auto state = reach_service_manager(layout);
    if (!state) return std::move(state).error();
    if (state->exists()) {
        if (auto r = stop_service_and_wait(layout); !r) return r;
        if (auto r = remove_file(layout.unit_file); !r) return r;
        if (auto r = reload_systemd(layout); !r) return r;
    }
    if (auto r = remove_file(layout.rule_file); !r) return r;

    // Run from the installed copy, the folder stays (its program is still running).
    if (!same_file(layout.folder, layout.exe_dir)) {
        std::error_code ec;
        fs::remove_all(layout.folder, ec);
    }
    log_line("uninstalled");
    return {};
}

}  // namespace varkolin::lan
