// A scratch key under HKEY_CURRENT_USER for tests of the registry parts (removed with its owner), and the values
// the tests write into it and expect from it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "registry_windows.hpp"

namespace varkolin::desktop {

// Values compare and print by their type and bytes (found by argument lookup, so beside the type).
inline bool operator==(const RegistryValue& a, const RegistryValue& b) { return a.type == b.type && a.data == b.data; }

inline std::ostream& operator<<(std::ostream& out, const RegistryValue& v) {
    out << "type " << v.type << " [";
    for (auto b : v.data) out << ' ' << static_cast<int>(b);
    return out << " ]";
}

}  // namespace varkolin::desktop

namespace varkolin::desktop::test {

// A REG_SZ-like value of the UTF-8 text: its UTF-16 code units, little-endian, and a terminating zero.
inline RegistryValue text_value(const std::string& utf8, DWORD type = REG_SZ) {
    RegistryValue v{type, {}};
    for (wchar_t c : widen(utf8)) {
        v.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        v.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    v.data.insert(v.data.end(), {0, 0});
    return v;
}

inline RegistryValue dword_value(std::uint32_t n) {
    return RegistryValue{REG_DWORD,
                         {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}};
}

// The key "Software\Varkolin tests\<name>-<process id>" of the current user, empty at the start and removed at the
// end.
class ScratchKey {
public:
    explicit ScratchKey(const std::string& name)
        : root_("Software\\Varkolin tests\\" + name + "-" + std::to_string(::GetCurrentProcessId())) {
        clear();
    }
    ~ScratchKey() { clear(); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // UTF-8 text, as the settings take it.
    const std::string& root() const { return root_; }

    // Removes everything below the root.
    void clear() const { (void)::RegDeleteTreeW(HKEY_CURRENT_USER, widen(root_).c_str()); }

    // Writes `value` as it is (type and bytes) into `key` below the root, creating the key.
    void put(const wchar_t* key, const wchar_t* name, const RegistryValue& value) const {
        auto opened = create_user_key(root_, key, KEY_SET_VALUE);
        ASSERT_TRUE(opened) << opened.error().full();
        ASSERT_EQ(::RegSetValueExW(opened->get(), name, 0, value.type, value.data.data(),
                                   static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS);
    }

    // The value `name` of `key` below the root, or none when the key or the value is missing.
    std::optional<RegistryValue> get(const wchar_t* key, const wchar_t* name) const {
        auto opened = open_user_key(root_, key, KEY_QUERY_VALUE);
        if (!opened) return std::nullopt;
        auto value = read_registry_value(opened->get(), name);
        if (!value) return std::nullopt;
        return *value;
    }

private:
    std::string root_;
};

}  // namespace varkolin::desktop::test
