// The service's run under systemd.
#pragma once

#include "serve.hpp"
#include "varkolin/result.hpp"

namespace varkolin::lan {

// `service`: the serve loop under systemd, which is told when the service is ready and when it stops; SIGTERM
// stops it. Fails only when not started by systemd; what happens later goes to the log.
Result<void> run_service(const EngineFactory& make_engine, const ServeOptions& options);

}  // namespace varkolin::lan
