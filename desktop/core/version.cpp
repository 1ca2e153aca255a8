/*
 * Holds the app's version text, taken from VARKOLIN_APP_VERSION when the build defines it.
 */
#include "config.hpp"

#ifndef VARKOLIN_APP_VERSION
#define VARKOLIN_APP_VERSION "0.4.5"
#endif

namespace varkolin::desktop {

const std::string_view app_version = VARKOLIN_APP_VERSION;

}  // namespace varkolin::desktop
