// The build folder as built in: the one source file that reads the build setting, so that build folders share
// every other object.
#include "paths.hpp"

namespace varkolin::desktop {

std::filesystem::path own_build_tree() {
#ifdef VARKOLIN_BUILD_TREE
    return VARKOLIN_BUILD_TREE;
#else
    return {};
#endif
}

}  // namespace varkolin::desktop
