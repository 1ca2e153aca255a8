// A stand-in for a released program in update packages: answers `--version` and `version` with FIXTURE_VERSION.
// Started plainly, as a client restarting after an update starts its new program, it writes that version into the
// file VARKOLIN_FIXTURE_REPORT names (when set) and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0)) {
        std::puts(FIXTURE_VERSION);
        return 0;
    }
    const char* report = std::getenv("VARKOLIN_FIXTURE_REPORT");
    if (argc == 1 && report != nullptr) {
        std::FILE* out = std::fopen(report, "w");
        if (out == nullptr) return 1;
        const bool written = std::fputs(FIXTURE_VERSION "\n", out) >= 0;
        return std::fclose(out) == 0 && written ? 0 : 1;
    }
    return 1;
}
