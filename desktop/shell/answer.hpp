// The answer of one call the page makes through the command bridge: a JSON result or one error text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <varkolin/result.hpp>

namespace varkolin::desktop {

// A command's answer: a JSON result, or an error whose message() is the text the page's promise rejects with.
using Answer = Result<nlohmann::ordered_json>;
// Answers one call, exactly once, from any thread.
using Respond = std::function<void(Answer)>;

// The shell's texts for calls it cannot route.
std::string command_not_found(std::string_view command);
std::string invalid_argument(std::string_view command, std::string_view key, std::string_view problem);

}  // namespace varkolin::desktop
