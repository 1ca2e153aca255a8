// The relay's root certificates as built in: the one source file that reads the build setting, so that build
// folders differing only in it share every other object.
#include "transports.hpp"

#ifndef VARKOLIN_RELAY_ROOTS
#error "VARKOLIN_RELAY_ROOTS must be defined by the build"
#endif

namespace varkolin::lan {

const char* relay_roots_file() { return VARKOLIN_RELAY_ROOTS; }

}  // namespace varkolin::lan
