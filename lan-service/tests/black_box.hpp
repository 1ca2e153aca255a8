#pragma once
// What the black-box tests of the built varkolin-lan share: the two builds of the program they start, and the check
// of a failed command's report.
#include <gtest/gtest.h>

#include <string>

#include "built_file.hpp"
#include "process_harness.hpp"

namespace black_box {

inline const std::string kBin = varkolin::test::built_file(VARKOLIN_LAN_BIN);
inline const std::string kTestBuild = varkolin::test::built_file(VARKOLIN_LAN_TESTBUILD_BIN);

inline void expect_error_line(const std::string& err, const std::string& text) {
    EXPECT_TRUE(harness::is_error_line(err, text)) << "stderr: " << err << "\nexpected: " << text;
}

}  // namespace black_box
