// The chime through a real sound server: a PulseAudio daemon of the test's own with a null sink at the chime's
// format, whose monitor is recorded while the program plays. The recording holds the synthesized samples exactly.
// Skipped where no PulseAudio daemon can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "child.hpp"
#include "chime.hpp"

using namespace varkolin::desktop;
using varkolin::test::Child;
namespace fs = std::filesystem;

namespace {

const char* const pulseaudio = "/usr/bin/pulseaudio";
const char* const parec = "/usr/bin/parec";

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::int16_t> read_samples(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Silence this long or longer is taken for a gap: the server's, before, after or (when it ran dry) inside the chime.
constexpr std::size_t kGapSamples = 32;

// The samples without any run of kGapSamples zeros or more, and without the zeros at either end.
std::vector<std::int16_t> audible(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> out;
    std::size_t zeros = 0;
    for (const std::int16_t s : samples) {
        if (s == 0) {
            ++zeros;
            continue;
        }
        if (zeros < kGapSamples && !out.empty()) out.insert(out.end(), zeros, 0);
        zeros = 0;
        out.push_back(s);
    }
    return out;
}

TEST(ChimeSound, TheSoundServerReceivesExactlyTheSynthesizedSamples) {
    if (!fs::exists(pulseaudio) || !fs::exists(parec)) GTEST_SKIP() << "no PulseAudio on this machine";
    const fs::path dir = fs::temp_directory_path() / ("varkolin-chime-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path socket = dir / "native";
    const std::vector<std::string> env{"HOME=" + dir.string(), "PULSE_RUNTIME_PATH=" + dir.string(),
                                       "XDG_RUNTIME_DIR=" + dir.string(), "PULSE_SERVER=unix:" + socket.string()};
    // Without rewinds, so that the start of a new stream is not mixed into sound the monitor has already passed on.
    Child server({pulseaudio, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                  "-L", "module-null-sink sink_name=chime rate=22050 format=s16le channels=1 norewinds=1", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
                 env);
    if (!server.started() || !wait_for([&] { return fs::exists(socket); }, std::chrono::seconds(10)))
        GTEST_SKIP() << "the PulseAudio daemon did not start here";

    const fs::path recording = dir / "recording.raw";
    Child recorder({parec, "-d", "chime.monitor", "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                    "--latency-msec=20", recording.string()},
                   env);
    ASSERT_TRUE(
        wait_for([&] { return fs::exists(recording) && fs::file_size(recording) > 4096; }, std::chrono::seconds(10)))
        << "nothing recorded from the null sink";

    ASSERT_EQ(setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1), 0);
    play_notification_sound(100);
    const auto before = fs::file_size(recording);
    // 0.8 s of sound plus the server's buffering, recorded as it plays.
    ASSERT_TRUE(wait_for([&] { return fs::file_size(recording) > before + 2 * 22050 * 2; }, std::chrono::seconds(15)));
    recorder.stop(SIGINT);
    server.stop();

    // On a busy machine the sound server can run dry between two of our writes and play silence there (an
    // underrun): a gap of the server's, not a change to the chime. Runs of silence are taken out of both the
    // recording and the chime alike, and what is left must be the same samples in the same order.
    const auto got = audible(read_samples(recording));
    const auto want = audible(chime_samples(100));
    ASSERT_FALSE(got.empty()) << "only silence was recorded";
    ASSERT_GE(got.size(), want.size()) << "the chime was cut short";
    const auto differ = std::mismatch(want.begin(), want.end(), got.begin());
    const auto at = differ.first - want.begin();
    EXPECT_EQ(at, static_cast<std::ptrdiff_t>(want.size()))
        << "the recorded samples differ from the chime's audible sample " << at + 1
        << " on: " << (differ.first == want.end() ? 0 : *differ.second) << " instead of "
        << (differ.first == want.end() ? 0 : *differ.first);
    EXPECT_EQ(got.size(), want.size()) << "more sound was recorded than the chime";
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
