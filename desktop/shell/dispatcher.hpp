// The program's own commands as the page calls them through the command bridge: routing to the command bodies,
// whose arguments the command table has read and checked.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "app_handle.hpp"

namespace varkolin::desktop {

// Handles one call of the program's commands. Returns false, without answering, when `command` names none of
// them (the shell then answers with its not-found error). Main-thread commands answer before it returns; the
// token commands answer later from the keyring's thread, task commands from the run time.
bool invoke_handler(AppHandle& app, std::string_view command, const nlohmann::ordered_json& args,
                    const Respond& respond);

}  // namespace varkolin::desktop
