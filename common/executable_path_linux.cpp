/*
 * Reads the /proc/self/exe link to the running program's file, turning a failure into the system's
 * error.
 */
#include "varkolin/executable_path.hpp"

#include "varkolin/os_error.hpp"

namespace varkolin {

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return os_error(ec.value());
    return path;
}

}  // namespace varkolin
