// Start at log-in: the first-run rule here, the platform's entry in autostart_<platform>.cpp. On Linux the XDG
// autostart entry, whose Exec line plays the part of the run value and whose Hidden=true or
// X-GNOME-Autostart-enabled=false (written by the desktop's start-up settings) is the user's "disabled" mark; a
// marker file records that the first-run default was applied. On Windows the value "Varkolin" of the user's Run key,
// Windows' own StartupApproved mark of it (first byte 3: disabled in its list of start-up programs) and the number
// AutostartDefaultApplied under the application's key.
#pragma once

#include <filesystem>
#include <string>

#include <varkolin/result.hpp>

namespace varkolin::desktop {

struct AutostartEnv {
    std::filesystem::path config_home;  // the user's config folder ($XDG_CONFIG_HOME)
    Result<std::filesystem::path> exe;  // the running program, or why it is unknown
    std::filesystem::path build_tree;   // the build folder of a build that is not installed, or empty
    // Windows: the key under HKEY_CURRENT_USER that the Run, StartupApproved and application keys are found under,
    // as UTF-8 text; empty for the user's own keys (tests move it to a scratch key).
    std::string registry_root = {};

    std::filesystem::path entry_file() const { return config_home / "autostart" / "varkolin.desktop"; }
    std::filesystem::path marker_file() const { return config_home / "ir.varkolin.app" / "AutostartDefaultApplied"; }

    static AutostartEnv from_system();
};

// The Exec line: the program's path, quoted, a blank and "--autostart".
Result<std::string> autostart_command_line(const AutostartEnv& env);

// The Exec line of the entry, or an error when there is no entry or it holds no Exec line.
Result<std::string> read_autostart_value(const AutostartEnv& env);

// On: an entry with an Exec line and no disabled mark.
bool autostart_get(const AutostartEnv& env);

// On writes the Exec line and clears a disabled mark, keeping the entry's other keys; off deletes it (no entry is
// no error).
Result<void> set_autostart(const AutostartEnv& env, bool enabled);

// Rewrites the command of an entry that is there with the current path, leaving a disabled mark as it is; does
// nothing when there is no entry (the user turned it off).
void refresh_autostart_command(const AutostartEnv& env);

// Whether the first-run default was applied (the marker is there and holds a 32-bit number).
bool autostart_default_applied(const AutostartEnv& env);

// Records that the first-run default was applied.
Result<void> mark_autostart_default_applied(const AutostartEnv& env);

// First start: turn autostart on and write the marker. Later starts: when an entry exists, rewrite its Exec line
// with the current path, leaving a disabled mark as it is. A program run from inside its build tree (a development
// build) does neither. Failures are ignored.
void apply_autostart_rule(const AutostartEnv& env);

}  // namespace varkolin::desktop
