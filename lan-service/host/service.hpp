// The service's run under the system's service manager: systemd (service_linux.cpp), the service control manager
// (service_windows.cpp).
#pragma once

#include "serve.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

// `service`: the serve loop under the service manager, which is told when the service runs and when it stops, and
// whose stop (SIGTERM; the STOP and SHUTDOWN controls) stops it. Fails only when not started by the service
// manager; what happens later goes to the log.
Result<void> run_service(const EngineFactory& make_engine, const ServeOptions& options);

}  // namespace varkolin::lan
