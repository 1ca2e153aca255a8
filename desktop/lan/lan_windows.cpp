// Service control on Windows (the service manager, the elevated install, the version test) comes with the Windows
// client. Until then the status says the service is not supported here and every step answers that it is not built.
#include "lan.hpp"

namespace varkolin::desktop {

namespace {

Error control_not_built() { return Error("the LAN service's control is not built for Windows yet"); }

}  // namespace

std::optional<std::string> service_program_version(const std::filesystem::path&, std::chrono::milliseconds) {
    return std::nullopt;
}

nlohmann::ordered_json read_lan_setup_status(const LanSettings&) {
    nlohmann::ordered_json out;
    out["supported"] = false;
    out["installed"] = false;
    out["running"] = false;
    out["bundledVersion"] = nullptr;
    out["installedVersion"] = nullptr;
    out["needsUpdate"] = false;
    return out;
}

Result<void> ensure_lan_service_running(const LanSettings&) { return control_not_built(); }

Result<void> install_lan_service(const LanSettings&, const std::atomic<bool>*) { return control_not_built(); }

}  // namespace varkolin::desktop
