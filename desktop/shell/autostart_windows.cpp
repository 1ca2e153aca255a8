// Start at log-in on Windows: the value "Varkolin" of the user's Run key, which Windows runs at log-on, and the mark
// Windows keeps of it under StartupApproved when the user turns it off in its list of start-up programs. Everything
// is under HKEY_CURRENT_USER (below the environment's registry root) and needs no elevation.
#include "autostart.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include <varkolin/utf8_path.hpp>

#include "registry_windows.hpp"

namespace varkolin::desktop {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kAppKey = L"Software\\ir.varkolin.app";
constexpr const wchar_t* kValueName = L"Varkolin";
constexpr const wchar_t* kDefaultAppliedName = L"AutostartDefaultApplied";
// The first byte of a StartupApproved mark that says the user disabled the entry.
constexpr std::uint8_t kDisabledMark = 3;

bool string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The text of a string value: UTF-16 little-endian (a lone surrogate becomes U+FFFD, an odd last byte is dropped),
// without its trailing zeros; the zeros that separate a REG_MULTI_SZ's strings become line feeds.
std::string value_text(const RegistryValue& value) {
    std::wstring text(value.data.size() / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (value.type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), L'\0', L'\n');
    return narrow(text);
}

Result<std::string> read_run_value(HKEY run) {
    auto value = read_registry_value(run, kValueName);
    if (!value) return std::move(value).error();
    if (!string_type(value->type)) return os_error(ERROR_BAD_FILE_TYPE);
    return value_text(*value);
}

}  // namespace

Result<std::string> autostart_command_line(const AutostartEnv& env) {
    if (!env.exe) return env.exe.error();
    return "\"" + path_utf8(*env.exe) + "\" --autostart";
}

Result<std::string> read_autostart_value(const AutostartEnv& env) {
    auto run = open_user_key(env.registry_root, kRunKey, KEY_QUERY_VALUE);
    if (!run) return std::move(run).error();
    return read_run_value(run->get());
}

bool autostart_get(const AutostartEnv& env) {
    bool on = false;
    if (auto run = open_user_key(env.registry_root, kRunKey, KEY_QUERY_VALUE)) on = read_run_value(run->get()).ok();
    // A mark of any type counts by its first byte.
    if (auto approved = open_user_key(env.registry_root, kApprovedKey, KEY_QUERY_VALUE)) {
        auto mark = read_registry_value(approved->get(), kValueName);
        if (mark && !mark->data.empty()) on = on && mark->data.front() != kDisabledMark;
    }
    return on;
}

Result<void> set_autostart(const AutostartEnv& env, bool enabled) {
    // Either choice clears a disable mark of Windows' start-up list, so turning it on here turns it on there too.
    if (auto approved = open_user_key(env.registry_root, kApprovedKey, KEY_SET_VALUE))
        (void)::RegDeleteValueW(approved->get(), kValueName);
    auto run = create_user_key(env.registry_root, kRunKey, KEY_ALL_ACCESS);
    if (!run) return std::move(run).error();
    if (enabled) {
        auto line = autostart_command_line(env);
        if (!line) return std::move(line).error();
        return write_registry_text(run->get(), kValueName, *line);
    }
    const LSTATUS rc = ::RegDeleteValueW(run->get(), kValueName);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return os_error(static_cast<int>(rc));
    return {};
}

void refresh_autostart_command(const AutostartEnv& env) {
    auto run = open_user_key(env.registry_root, kRunKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
    // No value, or one that is not text: the user turned it off, and it stays off.
    if (!run || !read_run_value(run->get())) return;
    auto line = autostart_command_line(env);
    if (!line) return;
    (void)write_registry_text(run->get(), kValueName, *line);
}

bool autostart_default_applied(const AutostartEnv& env) {
    auto app = open_user_key(env.registry_root, kAppKey, KEY_QUERY_VALUE);
    if (!app) return false;
    // A 32-bit number of either byte order; which number does not matter.
    auto value = read_registry_value(app->get(), kDefaultAppliedName);
    return value && (value->type == REG_DWORD || value->type == REG_DWORD_BIG_ENDIAN) && value->data.size() == 4;
}

Result<void> mark_autostart_default_applied(const AutostartEnv& env) {
    auto app = create_user_key(env.registry_root, kAppKey, KEY_SET_VALUE);
    if (!app) return std::move(app).error();
    const DWORD applied = 1;
    const LSTATUS rc = ::RegSetValueExW(app->get(), kDefaultAppliedName, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&applied), sizeof(applied));
    if (rc != ERROR_SUCCESS) return os_error(static_cast<int>(rc));
    return {};
}

}  // namespace varkolin::desktop
