// Paths as UTF-8 text, the same on every system. On Windows std::filesystem::path takes a std::string, and gives
// one from string(), in the ANSI code page, which garbles every letter outside it (a Persian user name in a
// folder's path): UTF-8 text becomes a path, and a path text, only through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varkolin {

// The path that UTF-8 text names; on Windows a malformed sequence becomes U+FFFD.
std::filesystem::path utf8_path(std::string_view utf8);

// The path as UTF-8 text; on Windows an unpaired surrogate becomes U+FFFD.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace varkolin
