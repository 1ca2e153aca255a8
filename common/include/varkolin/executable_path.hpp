// Where the running program's file is.
#pragma once

#include <filesystem>

#include "varkolin/result.hpp"

namespace varkolin {

// The running program's file, resolved now (a program replaced on disk later still names this one). The error is
// the system's, as os_error_text gives it.
Result<std::filesystem::path> executable_path();

}  // namespace varkolin
