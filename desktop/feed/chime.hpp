// The notification chime: a short two-tone sound made in memory at the chosen volume, kept for the last volume
// used, and handed to a sound output that plays it without making the caller wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varkolin::desktop {

inline constexpr std::uint32_t kChimeSampleRate = 22050;  // mono, 16-bit signed PCM
inline constexpr std::size_t kChimeSampleCount = 17640;   // 0.8 s
inline constexpr std::size_t kWavHeaderBytes = 44;

// The chime's samples at `volume` (values above 100 sound like 100).
std::vector<std::int16_t> chime_samples(std::uint8_t volume);
// A complete little-endian PCM WAV file of those samples.
std::string chime_wav(std::uint8_t volume);

// Where chimes are played. play() returns at once; a new chime cuts off one still playing.
class ChimeOutput {
public:
    virtual ~ChimeOutput() = default;
    virtual void play(std::shared_ptr<const std::string> wav) = 0;
    virtual void stop() = 0;
};

// The chime for the last volume asked for, and the rule that plays it.
class ChimePlayer {
public:
    explicit ChimePlayer(ChimeOutput& output) : output_(output) {}

    // Volume 0 plays nothing and leaves the cache alone (a chime already playing goes on).
    void play(std::uint8_t volume);

    // For tests: the volume the cache was made for, and how many chimes were made.
    std::optional<std::uint8_t> cached_volume();
    std::size_t syntheses();

private:
    ChimeOutput& output_;
    std::mutex mutex_;
    std::optional<std::uint8_t> volume_;  // the caller's value, before any limit
    std::shared_ptr<const std::string> wav_;
    std::size_t syntheses_ = 0;
};

// The platform's sound output (a player thread on the sound server); never fails, plays nothing without a server.
ChimeOutput& system_chime_output();

// Plays the chime at `volume` on the system's output and returns at once.
void play_notification_sound(std::uint8_t volume);

}  // namespace varkolin::desktop
