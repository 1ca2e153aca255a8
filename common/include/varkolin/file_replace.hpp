// Replacing a file whole: the new content is written to a file beside it, made durable, then renamed over it, so
// a reader (or a program starting from it) sees the old file or the new one, never a part of either.
#pragma once

#include <filesystem>
#include <string_view>

#include "varkolin/result.hpp"

namespace varkolin {

// `target` with `bytes` as its content and `mode` (for example 0644) as its permissions. Errors are the system's,
// as os_error_text gives them; on failure `target` is left as it was and nothing is left beside it.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes, unsigned mode);

// The same with a copy of the file `source` as the content.
Result<void> replace_file_with_copy(const std::filesystem::path& target, const std::filesystem::path& source,
                                    unsigned mode);

}  // namespace varkolin
