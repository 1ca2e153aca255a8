// The chime's output on Linux: one player thread that writes the sound to the PulseAudio server (or PipeWire's
// PulseAudio service) through libpulse-simple. Without a server nothing plays and nothing is reported.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "chime.hpp"
#include "config.hpp"

namespace varkolin::desktop {
namespace {

// Bytes written per step: 20 ms of sound, so that a newer chime cuts in quickly.
constexpr std::size_t kWriteStepBytes = kChimeSampleRate * 2 / 50;
// The server's buffer ahead of the speaker: 100 ms, so that a cut chime stops soon after.
constexpr std::uint32_t kTargetBufferBytes = kChimeSampleRate * 2 / 10;

class PulseChimeOutput final : public ChimeOutput {
public:
    PulseChimeOutput() = default;
    ~PulseChimeOutput() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            ++generation_;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void play(std::shared_ptr<const std::string> wav) override {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(wav);
            ++generation_;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            pending_.reset();
            ++generation_;
        }
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return quit_ || pending_ != nullptr; });
            if (quit_) return;
            auto wav = std::move(pending_);
            pending_.reset();
            const std::uint64_t generation = generation_;
            lock.unlock();
            play_one(*wav, generation);
            lock.lock();
        }
    }

    bool superseded(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return generation_ != generation;
    }

    void play_one(const std::string& wav, std::uint64_t generation) {
        if (wav.size() <= kWavHeaderBytes) return;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kChimeSampleRate, 1};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = kTargetBufferBytes;
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const std::string name(kProductName);
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, name.c_str(), PA_STREAM_PLAYBACK, nullptr, "notification", &spec,
                                          nullptr, &attr, &error);
        if (stream == nullptr) return;  // no sound server: no sound
        const char* data = wav.data() + kWavHeaderBytes;
        std::size_t left = wav.size() - kWavHeaderBytes;
        bool cut = false;
        while (left > 0) {
            if (superseded(generation)) {
                cut = true;
                break;
            }
            const std::size_t step = std::min(left, kWriteStepBytes);
            if (pa_simple_write(stream, data, step, &error) < 0) break;
            data += step;
            left -= step;
        }
        if (cut) {
            (void)pa_simple_flush(stream, &error);
        } else {
            (void)pa_simple_drain(stream, &error);
        }
        pa_simple_free(stream);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<const std::string> pending_;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

ChimeOutput& system_chime_output() {
    static PulseChimeOutput output;
    return output;
}

}  // namespace varkolin::desktop
