// Reading the Windows edition's update package comes with the Windows client. Until then no package is read.
#include "update_package.hpp"

namespace varkolin::desktop {

Result<UpdatePackage> read_update_package(std::string_view, std::size_t) {
    return Error("update packages are not read on Windows yet");
}

}  // namespace varkolin::desktop
