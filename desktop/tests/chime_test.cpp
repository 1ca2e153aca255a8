// The chime: its WAV file byte by byte, its samples against the formula worked out here on its own, and the cache
// and cut-off rules against a recording output.
#include "chime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace varkolin::desktop;

namespace {

// The formula as written down for the sound, single precision, one sample at a time.
std::int16_t expected_sample(int volume, int n, int notes = 2) {
    const float v = volume > 100 ? 100.0f : static_cast<float>(volume);
    const float a = (v / 100.0f) * (v / 100.0f) * 0.64f;
    const float t = static_cast<float>(n) / 22050.0f;
    float sum = 0.0f;
    const float freq[2] = {880.0f, 1318.5f};
    const float start[2] = {0.0f, 0.11f};
    for (int k = 0; k < notes; ++k) {
        const float e = t - start[k];
        if (e >= 0.0f) {
            const float attack = e / 0.012f < 1.0f ? e / 0.012f : 1.0f;
            sum += std::exp(-6.0f * e) * attack * a *
                   (std::sin((freq[k] * 6.2831855f) * e) + 0.3f * std::sin((freq[k] * 12.566371f) * e));
        }
    }
    const float fade = (0.8f - t) / 0.05f < 1.0f ? (0.8f - t) / 0.05f : 1.0f;
    float x = sum * fade;
    x = x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
    x *= 32767.0f;
    x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
    return static_cast<std::int16_t>(x);  // toward zero
}

// The same sound worked out in double precision: the single-precision result differs from it by the truncation and
// the phase error of single-precision sines of arguments up to some ten thousand radians (a few units).
double ideal_sample(int volume, int n) {
    const double pi = 3.14159265358979323846;
    const double v = std::min(volume, 100), a = (v / 100) * (v / 100) * 0.64, t = n / 22050.0;
    double sum = 0;
    for (auto [f, s] : {std::pair{880.0, 0.0}, std::pair{1318.5, 0.11}}) {
        const double e = t - s;
        if (e >= 0)
            sum += std::exp(-6 * e) * std::min(e / 0.012, 1.0) * a *
                   (std::sin(2 * pi * f * e) + 0.3 * std::sin(4 * pi * f * e));
    }
    return std::clamp(sum * std::min((0.8 - t) / 0.05, 1.0), -1.0, 1.0) * 32767;
}

std::int16_t sample_in(const std::string& wav, int n) {
    std::int16_t s;
    std::memcpy(&s, wav.data() + 44 + 2 * n, 2);  // little-endian machine
    return s;
}

TEST(Chime, WavHeaderIsExactlyThePcmHeaderOfTheSound) {
    const std::string wav = chime_wav(80);
    ASSERT_EQ(wav.size(), 35324u);
    const unsigned char header[44] = {
        'R',  'I',  'F',  'F',  0xF4, 0x89, 0x00, 0x00,               // 35316
        'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  16, 0, 0, 0,  // format chunk size
        1,    0,    1,    0,                                          // PCM, one channel
        0x22, 0x56, 0x00, 0x00,                                       // 22050
        0x44, 0xAC, 0x00, 0x00,                                       // 44100 bytes a second
        2,    0,    16,   0,                                          // block alignment, bits
        'd',  'a',  't',  'a',  0xD0, 0x89, 0x00, 0x00,               // 35280
    };
    EXPECT_EQ(std::memcmp(wav.data(), header, 44), 0);
}

TEST(Chime, SamplesFollowTheFormulaAtEveryVolume) {
    for (int volume : {100, 80, 0, 1, 150, 255}) {
        const std::string wav = chime_wav(static_cast<std::uint8_t>(volume));
        ASSERT_EQ(wav.size(), 35324u);
        int mismatches = 0;
        for (int n = 0; n < 17640; ++n) {
            const std::int16_t got = sample_in(wav, n);
            if (got != expected_sample(volume, n) && ++mismatches <= 5)
                ADD_FAILURE() << "volume " << volume << " sample " << n << ": " << got
                              << " != " << expected_sample(volume, n);
            EXPECT_LE(std::abs(got - ideal_sample(volume, n)), 10.0) << "volume " << volume << " sample " << n;
        }
        EXPECT_EQ(mismatches, 0) << volume;
    }
}

TEST(Chime, ShapeOfTheSound) {
    const std::string loud = chime_wav(100), soft = chime_wav(80), silent = chime_wav(0);
    EXPECT_EQ(sample_in(loud, 0), 0);
    EXPECT_EQ(loud.substr(44), chime_wav(150).substr(44));
    EXPECT_EQ(silent.substr(44), std::string(35280, '\0'));
    // Before 0.11 s (sample 2425 is the last) the first note sounds alone; right after, the second joins.
    for (int n = 0; n <= 2425; ++n) ASSERT_EQ(sample_in(loud, n), expected_sample(100, n, 1)) << n;
    EXPECT_NE(sample_in(loud, 2440), expected_sample(100, 2440, 1));
    int peak = 0;
    for (int n = 0; n < 17640; ++n) peak = std::max(peak, std::abs(static_cast<int>(sample_in(loud, n))));
    EXPECT_GT(peak, 15000);                          // A = 0.64 at full volume, plus the harmonic
    EXPECT_LE(std::abs(sample_in(loud, 17639)), 2);  // faded almost to nothing
    // The level goes with the square of the volume: 80 is 0.64 of 100.
    EXPECT_NEAR(sample_in(soft, 400), sample_in(loud, 400) * 0.64, 1.0);
}

struct RecordingOutput : ChimeOutput {
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<const std::string>> played;
    void play(std::shared_ptr<const std::string> wav) override {
        calls.push_back("play");
        played.push_back(std::move(wav));
    }
    void stop() override { calls.push_back("stop"); }
};

TEST(ChimePlayer, CachesTheLastVolumeAndStopsTheOldSoundBeforeReplacingIt) {
    RecordingOutput out;
    ChimePlayer player(out);

    player.play(0);  // nothing at all, not even a stop
    EXPECT_TRUE(out.calls.empty());
    EXPECT_EQ(player.cached_volume(), std::nullopt);

    player.play(80);
    player.play(80);  // made once
    EXPECT_EQ(player.syntheses(), 1u);
    EXPECT_EQ(out.calls, (std::vector<std::string>{"stop", "play", "play"}));
    EXPECT_EQ(out.played[0], out.played[1]);
    EXPECT_EQ(*out.played[0], chime_wav(80));

    player.play(0);  // the cache stays
    EXPECT_EQ(player.cached_volume(), 80);
    EXPECT_EQ(out.calls.size(), 3u);

    // 100 and 150 sound alike but are kept apart; every change stops what plays first.
    player.play(100);
    player.play(150);
    EXPECT_EQ(player.syntheses(), 3u);
    EXPECT_EQ(player.cached_volume(), 150);
    EXPECT_EQ(out.calls, (std::vector<std::string>{"stop", "play", "play", "stop", "play", "stop", "play"}));
    EXPECT_EQ(out.played[2]->substr(44), out.played[3]->substr(44));
    EXPECT_NE(out.played[2], out.played[3]);
}

}  // namespace
