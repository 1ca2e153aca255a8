#pragma once

#include <windows.h>

#include "texts.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin::lan {

// A failed call to the service manager, with the system's own text of its code.
inline Error system_call_error(DWORD code) { return os_error(static_cast<int>(code)).context(text::kSystemCall); }

}  // namespace varkolin::lan
