// Which system this build is for: the one header that asks. A shared header takes the per-system part of its
// declarations (constants, settings only one system has) from a header beside it, <stem>_linux.hpp or
// <stem>_windows.hpp, with
//     #include VARKOLIN_PLATFORM_HEADER(stem)
// as CMake takes <stem>_${VARKOLIN_PLATFORM}.cpp for its sources.
#pragma once

#define VARKOLIN_PLATFORM_TEXT_(text) #text
#define VARKOLIN_PLATFORM_TEXT(text) VARKOLIN_PLATFORM_TEXT_(text)
#ifdef _WIN32
#define VARKOLIN_PLATFORM_HEADER(stem) VARKOLIN_PLATFORM_TEXT(stem##_windows.hpp)
#else
#define VARKOLIN_PLATFORM_HEADER(stem) VARKOLIN_PLATFORM_TEXT(stem##_linux.hpp)
#endif
