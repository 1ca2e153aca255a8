// The current user's registry as the shell's Windows parts use it: keys under HKEY_CURRENT_USER, found below a
// root key that tests move to a scratch key of their own, and closed with their owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <varkolin/os_error.hpp>
#include <varkolin/result.hpp>
#include <varkolin/wide_text.hpp>

namespace varkolin::desktop {

// The largest registry value read, in bytes: far above any text or number of ours, so only a damaged or hostile
// value meets it.
inline constexpr DWORD kMaxRegistryValueBytes = 1U << 20;

// An open registry key, closed with its owner.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key_(key) {}
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        std::swap(key_, other.key_);
        return *this;
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The path below HKEY_CURRENT_USER of `key` (a path like "Software\\Classes"): under `root` (UTF-8 text, a key
// path of its own), or as it is when the root is empty (the user's own keys).
inline std::wstring user_key_path(std::string_view root, std::wstring_view key) {
    if (root.empty()) return std::wstring(key);
    return widen(root) + L"\\" + std::wstring(key);
}

// Opens an existing key of the current user with `access`.
inline Result<RegistryKey> open_user_key(std::string_view root, std::wstring_view key, REGSAM access) {
    HKEY out = nullptr;
    const LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, user_key_path(root, key).c_str(), 0, access, &out);
    if (rc != ERROR_SUCCESS) return os_error(static_cast<int>(rc));
    return RegistryKey(out);
}

// Opens a key of the current user with `access`, creating it and its missing parents.
inline Result<RegistryKey> create_user_key(std::string_view root, std::wstring_view key, REGSAM access) {
    HKEY out = nullptr;
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, user_key_path(root, key).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, access, nullptr, &out, nullptr);
    if (rc != ERROR_SUCCESS) return os_error(static_cast<int>(rc));
    return RegistryKey(out);
}

// A value as the registry keeps it: its type and its bytes.
struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Reads the whole value `name` of `key` (empty: the key's default value), up to kMaxRegistryValueBytes.
inline Result<RegistryValue> read_registry_value(HKEY key, const wchar_t* name) {
    RegistryValue out;
    DWORD size = 0;
    LSTATUS rc = ::RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &size);
    // The value may grow between asking its size and reading it: ask again with the larger size.
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        if (size > kMaxRegistryValueBytes) return Error("the registry value is larger than 1 MiB");
        out.data.resize(size);
        rc = ::RegQueryValueExW(key, name, nullptr, &out.type, out.data.empty() ? nullptr : out.data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            out.data.resize(size);
            return out;
        }
    }
    return os_error(static_cast<int>(rc));
}

// Writes the value `name` of `key` (empty: the key's default value) as REG_SZ: the UTF-16 text and its
// terminating zero.
inline Result<void> write_registry_text(HKEY key, const wchar_t* name, std::string_view utf8) {
    const std::wstring text = widen(utf8);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS rc = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    if (rc != ERROR_SUCCESS) return os_error(static_cast<int>(rc));
    return {};
}

}  // namespace varkolin::desktop
