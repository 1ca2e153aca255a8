// The Windows edition's sound output (PlaySoundW) comes with the Windows client. Until then the chime is not heard:
// the output plays nothing, as the Linux one does without a sound server.
#include "chime.hpp"

namespace varkolin::desktop {
namespace {

class SilentChimeOutput final : public ChimeOutput {
public:
    void play(std::shared_ptr<const std::string>) override {}
    void stop() override {}
};

}  // namespace

ChimeOutput& system_chime_output() {
    static SilentChimeOutput output;
    return output;
}

}  // namespace varkolin::desktop
