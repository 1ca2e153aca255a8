// Registering the `varkolin` URL scheme in the registry comes with the Windows client. Until then nothing is
// registered, and the call says so.
#include "deeplink.hpp"

namespace varkolin::desktop {

Result<void> register_url_scheme(const SchemeRegistration&) {
    return Error("the URL scheme's registration is not built for Windows yet");
}

}  // namespace varkolin::desktop
