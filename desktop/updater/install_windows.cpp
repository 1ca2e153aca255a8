// Installing an update on Windows comes with the Windows client. Until then nothing is installable: the updater
// offers no update here, and each install step refuses.
#include "update_steps.hpp"
#include "updater.hpp"

namespace varkolin::desktop {
namespace {

Error install_not_built() { return Error("updates are not installed on Windows yet"); }

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path&, std::string_view) { return install_not_built(); }

Result<void> update_installable(const UpdaterSettings&) { return install_not_built(); }

Result<void> install_update_package(const UpdaterSettings&, const UpdatePackage&, std::string_view) {
    return install_not_built();
}

}  // namespace varkolin::desktop
