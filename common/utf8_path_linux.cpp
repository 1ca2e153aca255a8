// Linux keeps a path as the bytes it is given: UTF-8 text is already its native form.
#include "varkolin/utf8_path.hpp"

namespace varkolin {

std::filesystem::path utf8_path(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace varkolin
