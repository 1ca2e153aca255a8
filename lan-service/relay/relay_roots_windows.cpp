// The relay's root certificates on Windows: WinHTTP trusts the system's root store, so no file of roots is read.
#include "transports.hpp"

namespace varkolin::lan {

const char* relay_roots_file() { return ""; }

}  // namespace varkolin::lan
