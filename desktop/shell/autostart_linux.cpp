/*
 * Keeps the XDG autostart entry through GLib's key-file parser. load_entry reads an entry while
 * keeping its comments and translations, exec_of and disabled_mark read its keys, and save_entry
 * serialises the whole file and writes it atomically. Enabling edits a loaded entry in place or
 * builds a fresh one, and disabling deletes the file. The marker is a plain text file holding a
 * number. GLib errors become Error values carrying the message, and their GError is freed.
 */
#include "autostart.hpp"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include <glib.h>

#include "key_file_linux.hpp"
#include "paths.hpp"

namespace varkolin::desktop {
namespace {

constexpr const char* kGroup = "Desktop Entry";

// Takes ownership of the GError and frees it; a null error gives "unknown error".
Error take_error(GError* error) {
    Error e(error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return e;
}

Result<KeyFile> load_entry(const std::filesystem::path& path) {
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    // Comments and translated keys are kept so that a later save rewrites the file without
    // dropping them.
    if (!g_key_file_load_from_file(file.get(), path.c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   &error))
        return take_error(error);
    return file;
}

Result<std::string> exec_of(GKeyFile* file) {
    GError* error = nullptr;
    // A missing group or Exec key leaves exec null with the error set.
    gchar* exec = g_key_file_get_string(file, kGroup, "Exec", &error);
    if (exec == nullptr) return take_error(error);
    std::string out(exec);
    g_free(exec);
    return out;
}

bool disabled_mark(GKeyFile* file) {
    // A key counts as a mark only when it is present, parses as a boolean and equals the given
    // value; a missing or unparsable key is no mark.
    auto is = [&](const char* key, bool value) {
        GError* error = nullptr;
        gboolean v = g_key_file_get_boolean(file, kGroup, key, &error);
        if (error != nullptr) {
            g_error_free(error);
            return false;
        }
        return static_cast<bool>(v) == value;
    };
    return is("Hidden", true) || is("X-GNOME-Autostart-enabled", false);
}

Result<void> save_entry(const std::filesystem::path& path, GKeyFile* file) {
    gsize length = 0;
    // The length is taken along with the text, so the view does not depend on a terminator.
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    auto written = write_file_atomic(path, std::string_view(data, length));
    g_free(data);
    return written;
}

}  // namespace

Result<std::string> autostart_command_line(const AutostartEnv& env) {
    if (!env.exe) return env.exe.error();
    return quote_exec_argument(path_text(*env.exe)) + " --autostart";
}

Result<std::string> read_autostart_value(const AutostartEnv& env) {
    auto file = load_entry(env.entry_file());
    if (!file) return std::move(file).error();
    return exec_of(file->get());
}

bool autostart_get(const AutostartEnv& env) {
    auto file = load_entry(env.entry_file());
    if (!file) return false;
    // Autostart is on only with both a readable Exec line and no disabled mark; a missing or
    // unparsable entry reads as off.
    return exec_of(file->get()).ok() && !disabled_mark(file->get());
}

Result<void> set_autostart(const AutostartEnv& env, bool enabled) {
    const auto path = env.entry_file();
    if (!enabled) {
        std::error_code ec;
        // Removing a file that does not exist sets no error, so an absent entry counts as already
        // off.
        std::filesystem::remove(path, ec);
        if (ec) return Error("cannot remove " + path_text(path) + ": " + ec.message());
        return {};
    }
    auto line = autostart_command_line(env);
    if (!line) return std::move(line).error();
    // An existing entry keeps what the user or the desktop added; only the command and the disabled marks change.
    auto existing = load_entry(path);
    // Any load failure, whether a missing or an unparsable file, gives a fresh entry with the four
    // base keys, and an unparsable file is then overwritten.
    const bool fresh = !existing;
    KeyFile file = fresh ? KeyFile(g_key_file_new()) : std::move(existing).value();
    if (fresh) {
        g_key_file_set_string(file.get(), kGroup, "Type", "Application");
        g_key_file_set_string(file.get(), kGroup, "Name", "Varkolin");
        g_key_file_set_string(file.get(), kGroup, "Comment", "Varkolin desktop client");
        g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
    }
    g_key_file_set_string(file.get(), kGroup, "Exec", line->c_str());
    // A mark is removed only when it holds its disabling value, Hidden=true or
    // X-GNOME-Autostart-enabled=false; Hidden=false, enabled=true or an unreadable value stays as
    // it is.
    for (const char* mark : {"Hidden", "X-GNOME-Autostart-enabled"}) {
        GError* error = nullptr;
        const gboolean value = g_key_file_get_boolean(file.get(), kGroup, mark, &error);
        if (error != nullptr)
            g_error_free(error);
        else if (static_cast<bool>(value) == (std::string_view(mark) == "Hidden"))
            g_key_file_remove_key(file.get(), kGroup, mark, nullptr);
    }
    return save_entry(path, file.get());
}

void refresh_autostart_command(const AutostartEnv& env) {
    auto file = load_entry(env.entry_file());
    // An entry without a readable Exec line is left untouched as well.
    if (!file || !exec_of(file->get())) return;  // turned off by the user: stays off
    auto line = autostart_command_line(env);
    if (!line) return;
    g_key_file_set_string(file->get(), kGroup, "Exec", line->c_str());
    (void)save_entry(env.entry_file(), file->get());
}

bool autostart_default_applied(const AutostartEnv& env) {
    std::ifstream in(env.marker_file(), std::ios::binary);
    if (!in) return false;
    std::string text;
    // The text is read up to the first NUL or the end of the file, then trailing whitespace is
    // dropped.
    std::getline(in, text, '\0');
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // The ten-digit cap keeps stoull in range; "1\n" becomes "1" and passes, while "4294967296"
    // has ten digits but exceeds 0xffffffff and fails.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoull(text) <= 0xffffffffULL;
}

Result<void> mark_autostart_default_applied(const AutostartEnv& env) {
    // Writes "1\n", which autostart_default_applied accepts once its trailing whitespace is
    // stripped.
    return write_file_atomic(env.marker_file(), "1\n");
}

}  // namespace varkolin::desktop
