/*
 * Synthesises the chime as two decaying sine notes, each with a second harmonic, and packs the
 * samples into a WAV with a 44-byte header. ChimePlayer keeps that WAV for the last volume asked
 * for, so repeated chimes at one volume are made once. play_notification_sound shares one player
 * over the system output, and the player's mutex guards its cache and counter.
 */
#include "chime.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace varkolin::desktop {
namespace {

// The sound is made in single precision throughout; these constants are the single-precision values of the
// quantities they name.
constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;
constexpr float kRate = static_cast<float>(kChimeSampleRate);
constexpr float kLengthS = 0.8f;
constexpr float kAttackS = 0.012f;
constexpr float kFadeS = 0.05f;
constexpr float kDecayRate = 6.0f;
constexpr float kHarmonic = 0.3f;
constexpr float kPeak = 0.64f;

struct Note {
    float frequency;
    float start;
};
// The second note starts 0.11 s in, about 2426 samples at 22050 Hz; before that only the first
// note sounds.
constexpr std::array<Note, 2> kNotes{{{880.0f, 0.0f}, {1318.5f, 0.11f}}};

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

std::vector<std::int16_t> chime_samples(std::uint8_t volume) {
    const float v = static_cast<float>(std::min<std::uint8_t>(volume, 100));
    // Loudness grows with the square of the volume: volume 50 gives 0.25 × 0.64 = 0.16 per note,
    // and 100 gives 0.64.
    const float level = (v / 100.0f) * (v / 100.0f) * kPeak;
    std::vector<std::int16_t> out(kChimeSampleCount);
    for (std::size_t n = 0; n < kChimeSampleCount; ++n) {
        const float t = static_cast<float>(n) / kRate;
        float sum = 0.0f;
        for (const Note& note : kNotes) {
            const float e = t - note.start;
            if (e < 0.0f) continue;
            const float tone =
                std::sin((note.frequency * kTwoPi) * e) + kHarmonic * std::sin((note.frequency * kFourPi) * e);
            // Each note rises linearly over its first 12 ms, then decays as e^(-6e); half a second
            // after its start the decay factor is about 0.05.
            sum += std::exp(-kDecayRate * e) * std::min(e / kAttackS, 1.0f) * level * tone;
        }
        // The last 50 ms fade linearly toward zero: at t = 0.775 s the factor is (0.8 − 0.775) /
        // 0.05 = 0.5, and earlier times are capped at 1.
        const float faded = sum * std::min((kLengthS - t) / kFadeS, 1.0f);
        const float scaled = std::clamp(faded, -1.0f, 1.0f) * 32767.0f;
        out[n] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return out;
}

std::string chime_wav(std::uint8_t volume) {
    const auto samples = chime_samples(volume);
    // Two bytes per mono 16-bit sample: 17640 samples give 35280 data bytes.
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(kWavHeaderBytes + data_bytes);
    out += "RIFF";
    // The RIFF size counts everything after this field: the other 36 header bytes plus the data.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // one channel
    put_u32(out, kChimeSampleRate);
    // The byte rate is the sample rate × 2 bytes per frame; the 2 that follows is the block align.
    put_u32(out, kChimeSampleRate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

void ChimePlayer::play(std::uint8_t volume) {
    if (volume == 0) return;
    std::lock_guard lock(mutex_);
    // The cache is reused only for exactly the same volume, so 150 and 100 each cause a synthesis
    // even though they sound the same.
    if (!wav_ || volume_ != volume) {
        // The chime playing now may be the one about to be replaced: it stops first.
        output_.stop();
        wav_ = std::make_shared<const std::string>(chime_wav(volume));
        volume_ = volume;
        ++syntheses_;
    }
    output_.play(wav_);
}

std::optional<std::uint8_t> ChimePlayer::cached_volume() {
    std::lock_guard lock(mutex_);
    return volume_;
}

std::size_t ChimePlayer::syntheses() {
    std::lock_guard lock(mutex_);
    return syntheses_;
}

void play_notification_sound(std::uint8_t volume) {
    // Built on first use, so the process has one player, bound to the platform's output.
    static ChimePlayer player(system_chime_output());
    player.play(volume);
}

}  // namespace varkolin::desktop
