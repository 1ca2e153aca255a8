// varkolin: the desktop client.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
    // `varkolin --version` prints the version and touches nothing else: the updater asks a new program this before
    // it puts it in place.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        const auto v = varkolin::desktop::app_version;
        std::printf("%.*s\n", static_cast<int>(v.size()), v.data());
        return 0;
    }
    return varkolin::desktop::run_app(std::vector<std::string>(argv, argv + argc));
}
