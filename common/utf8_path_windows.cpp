// Windows keeps a path as UTF-16: the text goes through the wide form, never the ANSI code page.
#include "varkolin/utf8_path.hpp"

#include "varkolin/wide_text.hpp"

namespace varkolin {

std::filesystem::path utf8_path(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string path_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace varkolin
