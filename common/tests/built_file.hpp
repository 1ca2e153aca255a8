// Where a test finds what its build folder made (the programs, the update fixtures, a screenshot's place). The build
// hands each test the path relative to its build folder; only built_file.cpp knows which folder that is, so every
// other test file compiles the same in every build folder and ccache shares the objects between them.
#pragma once

#include <string>
#include <string_view>

namespace varkolin::test {

// The build folder's path.
std::string build_dir();

// `relative` (a path inside the build folder) as a whole path.
std::string built_file(std::string_view relative);

}  // namespace varkolin::test
