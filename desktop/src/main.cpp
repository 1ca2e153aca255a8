// varkolin: the desktop client.
#include <string>
#include <vector>

#include "shell.hpp"

int main(int argc, char** argv) {
    return varkolin::desktop::run_app(std::vector<std::string>(argv, argv + argc));
}
