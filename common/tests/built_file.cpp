/*
 * Gives the build folder's path from the build's macro and joins relative paths onto it with a
 * slash.
 */
#include "built_file.hpp"

#ifndef VARKOLIN_TEST_BUILD_DIR
#error "VARKOLIN_TEST_BUILD_DIR comes from the build"
#endif

namespace varkolin::test {

std::string build_dir() { return VARKOLIN_TEST_BUILD_DIR; }

std::string built_file(std::string_view relative) { return build_dir() + "/" + std::string(relative); }

}  // namespace varkolin::test
