/*
 * Builds the shell's fixed settings around the service origin: the interface's origin, the content
 * security policy, and the updater's manifest URL and key. It also bundles the assets, the grants
 * and the policy into the AppContext.
 */
#include "config.hpp"

#include <varkolin/service_host.hpp>

#ifndef VARKOLIN_UPDATER_PUBKEY
// With no key set at build time, updater_public_key gives an empty view.
#define VARKOLIN_UPDATER_PUBKEY ""
#endif

namespace varkolin::desktop {

std::string ui_origin() { return std::string(kUiScheme) + "://" + std::string(kUiHost); }

std::string content_security_policy() {
    const std::string service = service_origin();
    // The service origin is added only to connect-src and img-src. Scripts, styles and fonts load
    // only from the shell's own origin, and plugins, base URLs and form posts are shut off.
    return "default-src 'self'; "
           "connect-src 'self' ipc: http://ipc.localhost " +
           service +
           "; "
           "img-src 'self' data: blob: " +
           service +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "script-src 'self'; "
           "object-src 'none'; "
           "base-uri 'none'; "
           "form-action 'none'";
}

std::string updater_endpoint() { return service_origin() + "/download/latest.json"; }

std::string_view updater_public_key() { return VARKOLIN_UPDATER_PUBKEY; }

AppContext build_app_context() {
    return AppContext{EmbeddedAssets(embedded_files()), Capabilities::standard(), content_security_policy()};
}

}  // namespace varkolin::desktop
