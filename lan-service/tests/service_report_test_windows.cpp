// What the service reports to the service control manager when its serve loop ends.
#include <gtest/gtest.h>

#include "service_windows.hpp"

using namespace varkolin::lan;

TEST(StopReport, CleanEndIsNoErrorAndAFailureIsTheServicesOwnError) {
    struct Case {
        varkolin::Result<void> outcome;
        DWORD win32, specific;
    };
    const Case cases[] = {
        {{}, NO_ERROR, 0},
        {varkolin::Error("control pipe: Access is denied. (os error 5)"), ERROR_SERVICE_SPECIFIC_ERROR,
         kServeLoopFailed},
        {varkolin::Error(""), ERROR_SERVICE_SPECIFIC_ERROR, kServeLoopFailed},
    };
    for (const auto& k : cases) {
        const StopReport r = stop_report(k.outcome);
        EXPECT_EQ(r.win32_exit_code, k.win32);
        EXPECT_EQ(r.service_exit_code, k.specific);
    }
    EXPECT_NE(kServeLoopFailed, 0u);  // a service-specific code of 0 would read as success
}
