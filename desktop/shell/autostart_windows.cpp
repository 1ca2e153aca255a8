// Start at log-in through the registry's Run key comes with the Windows client. Until then autostart is off and
// turning it on fails with that reason.
#include "autostart.hpp"

namespace varkolin::desktop {

bool autostart_get(const AutostartEnv&) { return false; }

Result<void> set_autostart(const AutostartEnv&, bool enabled) {
    if (!enabled) return {};
    return Error("start at log-in is not built for Windows yet");
}

void refresh_autostart_command(const AutostartEnv&) {}

}  // namespace varkolin::desktop
