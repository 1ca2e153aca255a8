# The dependencies of the Windows edition, under the names the Linux build finds them by, so the folders' own
# CMake files need no second spelling:
#   Boost::headers, nlohmann_json::nlohmann_json  Debian's header-only libraries (only their own folders are put
#                                                 on the include path, never /usr/include, whose C headers are
#                                                 Linux's)
#   PkgConfig::SODIUM                             libsodium built by scripts/windows-sodium.sh
#   GTest::gtest, GTest::gtest_main, GTest::gmock GoogleTest built here from Debian's sources
set(VARKOLIN_SODIUM_PREFIX "${PROJECT_SOURCE_DIR}/.cache/windows/sodium" CACHE PATH
  "libsodium for Windows, as scripts/windows-sodium.sh installs it")
set(VARKOLIN_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's sources (Debian's googletest)")

set(deps_include "${CMAKE_BINARY_DIR}/windows-deps/include")
file(MAKE_DIRECTORY "${deps_include}")
foreach(folder boost nlohmann)
  if(NOT EXISTS "/usr/include/${folder}")
    message(FATAL_ERROR "/usr/include/${folder} is missing (Debian's libboost1.81-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK "/usr/include/${folder}" "${deps_include}/${folder}" SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers SYSTEM INTERFACE "${deps_include}")
# Windows 10's API; Asio's sockets need Winsock and its extensions.
# Asio picks its internal thread (the I/O completion port's timer thread among them) by whether pthreads were seen
# before its configuration, which mingw's posix headers decide by include order. Two files of one program that
# disagree make two kinds of that thread under one name: the run time's teardown then joins its timer thread as the
# wrong kind, does not wait for it, and the thread writes into the freed run time. One choice for every file.
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
  BOOST_ASIO_HAS_PTHREADS=1)
# Asio's pipes name themselves with BCryptGenRandom.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock bcrypt)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${deps_include}")

if(NOT EXISTS "${VARKOLIN_SODIUM_PREFIX}/lib/libsodium.a")
  message(FATAL_ERROR "no libsodium for Windows in ${VARKOLIN_SODIUM_PREFIX}: run scripts/windows-sodium.sh")
endif()
add_library(PkgConfig::SODIUM STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES IMPORTED_LOCATION "${VARKOLIN_SODIUM_PREFIX}/lib/libsodium.a")
target_include_directories(PkgConfig::SODIUM INTERFACE "${VARKOLIN_SODIUM_PREFIX}/include")
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
# The system's random source (RtlGenRandom) lives in advapi32.
target_link_libraries(PkgConfig::SODIUM INTERFACE advapi32)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${VARKOLIN_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Each test program's tests are listed by running it under wine when ctest starts, not at build time, so building
# needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
