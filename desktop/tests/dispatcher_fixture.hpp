// The dispatcher's test fixture: a fake application in a folder of the test's own, and calls answered at once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "fake_app.hpp"

namespace varkolin::desktop {

// What one invoke_handler call produced: whether the name was a command, how many times the reply
// callback ran, and the last answer it got.
struct Answered {
    bool handled = false;
    int answers = 0;
    std::optional<Answer> answer;
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test's name, so separate processes and
        // tests do not share it; anything an earlier crashed run left there is removed before
        // FakeApp takes it.
        dir =
            std::filesystem::temp_directory_path() / ("varkolin-dispatch-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        app = std::make_unique<FakeApp>(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::shared_ptr<Answered> call(const std::string& cmd, const json& args = json::object()) {
        auto out = std::make_shared<Answered>();
        // The callback holds `out` by shared pointer, so an answer that arrives after call returns
        // still has somewhere to land; the count shows whether a handler answered twice.
        out->handled = invoke_handler(*app, cmd, args, [out](Answer a) {
            ++out->answers;
            out->answer.emplace(std::move(a));
        });
        return out;
    }
    // The value of a call that must succeed at once.
    json value(const std::string& cmd, const json& args = json::object()) {
        auto a = call(cmd, args);
        EXPECT_TRUE(a->handled) << cmd;
        if (!a->answer || !a->answer->ok()) {
            ADD_FAILURE() << cmd << " did not answer a value";
            // The placeholder only lets the failing test go on; ADD_FAILURE has already marked it
            // failed.
            return "no value";
        }
        return a->answer->value();
    }
    std::string error(const std::string& cmd, const json& args = json::object()) {
        auto a = call(cmd, args);
        EXPECT_TRUE(a->handled) << cmd;
        if (!a->answer || a->answer->ok()) {
            ADD_FAILURE() << cmd << " did not answer an error";
            return "no error";
        }
        return a->answer->error().message();
    }

    std::filesystem::path dir;
    std::unique_ptr<FakeApp> app;
};

}  // namespace varkolin::desktop
