/*
 * Builds the shell's routing error texts, e.g. invalid args `port` for command `probe`: followed
 * by the problem.
 */
#include "answer.hpp"

namespace varkolin::desktop {

std::string command_not_found(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string invalid_argument(std::string_view command, std::string_view key, std::string_view problem) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(problem);
}

}  // namespace varkolin::desktop
