/*
 * Pairs the system's message with its number, ending " (os error 2)", and wraps that in an Error.
 */
#include "varkolin/os_error.hpp"

namespace varkolin {

std::string os_error_text(int code) { return os_error_message(code) + " (os error " + std::to_string(code) + ")"; }

Error os_error(int code) { return Error(os_error_text(code)); }

}  // namespace varkolin
