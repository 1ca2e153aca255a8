#include <windows.h>

#include <string_view>

#include "varkolin/os_error.hpp"
#include "varkolin/wide_text.hpp"

namespace varkolin {

// The system's text for a Windows error code (GetLastError's), without the line break it ends with.
std::string os_error_message(int code) {
    wchar_t* text = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) return "Unknown error " + std::to_string(code);
    std::wstring_view view(text, n);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
        view.remove_suffix(1);
    std::string message = narrow(view);
    ::LocalFree(text);
    return message;
}

}  // namespace varkolin
