#include <cstring>

#include "varkolin/os_error.hpp"

namespace varkolin {

std::string os_error_message(int code) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, gives either `buffer` or a static text.
    return ::strerror_r(code, buffer, sizeof buffer);
}

}  // namespace varkolin
