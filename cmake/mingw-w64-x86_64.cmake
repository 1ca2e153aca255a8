# The Windows edition, built on Debian: x86_64 Windows programs from mingw-w64's GCC with POSIX threads (the
# standard library's std::thread and std::mutex need them), run by wine when ctest runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARKOLIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARKOLIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARKOLIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARKOLIN_MINGW_PREFIX}-windres)

# Libraries and headers of the target come from mingw's folder, and from the prefixes the build adds (libsodium's
# install in .cache); Debian's own header-only libraries (Boost, nlohmann-json) are added by path where needed.
set(CMAKE_FIND_ROOT_PATH /usr/${VARKOLIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links its C and C++ run time in, so wine (and a Windows machine) needs no mingw DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs each test program through wine, where it is installed.
find_program(VARKOLIN_WINE NAMES wine)
if(VARKOLIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARKOLIN_WINE})
endif()
