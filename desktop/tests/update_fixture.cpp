// A stand-in for a released program in update packages: answers `--version` and `version` with FIXTURE_VERSION.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0)) {
        std::puts(FIXTURE_VERSION);
        return 0;
    }
    return 1;
}
