#include <windows.h>

#include <algorithm>
#include <string>

#include "varkolin/executable_path.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin {
namespace {

// The longest path Windows hands out (with the \\?\ prefix), in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

}  // namespace

Result<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return os_error(static_cast<int>(::GetLastError()));
        // A full buffer means the name may have been cut: try again with more room.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= kLongestPath) return os_error(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(std::min<std::size_t>(buffer.size() * 2, kLongestPath));
    }
}

}  // namespace varkolin
