// Checking a staged Windows program comes with the Windows client. Until then every check refuses.
#include "update_steps.hpp"
#include "updater.hpp"

namespace varkolin::desktop {
namespace {

Error check_not_built() { return Error("update programs are not checked on Windows yet"); }

}  // namespace

namespace update_steps {

Result<void> check_staged_program(const std::filesystem::path&, const std::string&, const std::vector<std::string>&,
                                  std::optional<std::string_view>, std::chrono::milliseconds) {
    return check_not_built();
}

}  // namespace update_steps

Result<void> check_native_executable(std::string_view) { return check_not_built(); }

}  // namespace varkolin::desktop
