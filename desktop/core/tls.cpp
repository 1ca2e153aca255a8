/*
 * Returns the CA file path fixed by the build, which fails without it.
 */
#include "tls.hpp"

#ifndef VARKOLIN_CA_FILE
#error "VARKOLIN_CA_FILE must be defined by the build"
#endif

namespace varkolin::desktop {

std::string trusted_ca_file() { return VARKOLIN_CA_FILE; }

}  // namespace varkolin::desktop
