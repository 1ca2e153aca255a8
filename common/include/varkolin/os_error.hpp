// The operating system's error texts, in the one form both programs show.
#pragma once

#include <string>

#include "varkolin/result.hpp"

namespace varkolin {

// The system's description of error number `code`, for example "No such file or directory".
std::string os_error_message(int code);

// The description with its number: "No such file or directory (os error 2)".
std::string os_error_text(int code);

// os_error_text(code) as an error.
Error os_error(int code);

}  // namespace varkolin
