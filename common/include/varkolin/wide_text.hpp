// Windows only: the UTF-16 texts of the Windows API and the UTF-8 texts of everything else.
#pragma once

#include <string>
#include <string_view>

namespace varkolin {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace varkolin
