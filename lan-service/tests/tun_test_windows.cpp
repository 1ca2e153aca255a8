// The Wintun device's loader and packet loop, against the test stand-ins for wintun.dll (wintun-double/, complete,
// loops sent packets back; wintun-partial/, one function missing). The adapter's settings need the real driver
// and are turned off here.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tun.hpp"

using namespace varkolin::lan;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kCeiling = 60s;

fs::path test_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, n)).parent_path();
}

TunOptions options_for(const fs::path& library) {
    TunOptions options;
    options.library = library;
    options.configure = false;
    options.tries = 1;
    options.retry_pause = 0ms;
    return options;
}

// The packets a device reads, kept for the test.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::uint8_t>> packets;

    PacketHandler handler() {
        return [this](std::span<const std::uint8_t> p) {
            std::lock_guard lock(mutex);
            packets.emplace_back(p.begin(), p.end());
            arrived.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, kCeiling, [&] { return packets.size() >= count; });
    }
};

// The calls the stand-in saw so far, from its own record.
std::string double_calls(const fs::path& library) {
    const HMODULE m = ::GetModuleHandleW(library.wstring().c_str());
    if (m == nullptr) return "<not loaded>";
    using Calls = const char*(WINAPI*)();
    const auto calls = reinterpret_cast<Calls>(reinterpret_cast<void*>(::GetProcAddress(m, "WintunDoubleCalls")));
    return calls ? calls() : "<no record>";
}

bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kCeiling;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

TEST(WintunLoader, FailuresNameTheLibraryAndTheLoadersWordsAndTheNextStartTriesAgain) {
    struct Case {
        fs::path library;
        std::string words;
    };
    const Case cases[] = {
        {test_folder() / "no-such-folder" / "wintun.dll", "LoadLibraryExW failed: "},
        {test_folder() / "wintun-partial" / "wintun.dll", "GetProcAddress failed: "},
    };
    for (const auto& k : cases) {
        Received received;
        auto device = make_tun_device(received.handler(), options_for(k.library));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto started = device->start(5);
            ASSERT_FALSE(started) << k.library;
            EXPECT_EQ(started.error().message(), "loading " + k.library.string());
            ASSERT_GE(started.error().chain().size(), 3u);
            EXPECT_EQ(started.error().chain()[1] + ": ", k.words);
            EXPECT_FALSE(device->healthy());
        }
        // A missing function unloads the library again.
        EXPECT_EQ(::GetModuleHandleW(k.library.wstring().c_str()), nullptr);
    }
}

TEST(WintunDevice, PacketsWrittenComeBackThroughTheReadLoop) {
    const fs::path library = test_folder() / "wintun-double" / "wintun.dll";
    Received received;
    auto device = make_tun_device(received.handler(), options_for(library));

    // Before any start a write goes nowhere.
    const std::vector<std::uint8_t> early(28, 0x45);
    device->write(early);

    ASSERT_TRUE(device->start(7)) << "start";
    EXPECT_TRUE(device->healthy());
    EXPECT_EQ(double_calls(library), "WintunSetLogger,WintunOpenAdapter,WintunCreateAdapter,WintunStartSession");

    // More packets than the reader's tries on an empty ring, each back whole and in order.
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::uint8_t i = 0; i < 12; ++i) {
        std::vector<std::uint8_t> packet(20 + i * 100, i);
        packet[0] = 0x45;
        sent.push_back(packet);
        device->write(packet);
    }
    // One the ring cannot take whole is dropped, never cut.
    device->write(std::vector<std::uint8_t>(70000, 0x45));
    ASSERT_TRUE(received.wait_for(sent.size()));
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.packets, sent);
    }

    // A start with the same octet runs nothing more; the session stays.
    ASSERT_TRUE(device->start(7));
    ASSERT_TRUE(device->start(9));
    EXPECT_EQ(double_calls(library), "WintunSetLogger,WintunOpenAdapter,WintunCreateAdapter,WintunStartSession");

    // Released, the reader ends and lets the session and the adapter go.
    device.reset();
    EXPECT_TRUE(eventually([&] {
        return double_calls(library).find("WintunEndSession,WintunCloseAdapter") != std::string::npos ||
               ::GetModuleHandleW(library.wstring().c_str()) == nullptr;
    })) << double_calls(library);
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.packets.size(), sent.size());
}
