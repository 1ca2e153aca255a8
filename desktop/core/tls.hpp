// The certificates the client trusts for the web service.
#pragma once

#include <string>

namespace varkolin::desktop {

// The system's roots, or the test CA in test builds (a build setting).
std::string trusted_ca_file();

}  // namespace varkolin::desktop
