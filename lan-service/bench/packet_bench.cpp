// The packet path on one core, for 64-, 512- and 1400-byte IPv4 packets.
//   Outbound: filter (with its flow record) + seal + FORWARD frame, the work each packet read from the device costs.
//   Inbound: DELIVER frame accepted + opened + filtered, the work each packet from the relay costs.
// The "AsEngine" cases do what the engine and the relay task do: the sealed packet in a pooled buffer, through the
// channel between them, sent behind the frame header without a copy; a delivered packet copied into a pooled
// buffer, through the event channel, opened into a reused buffer. The "FreshBuffer" cases do the same with a new
// buffer per packet, as the path did before its buffers were pooled. The "InPlace" cases seal into, and open from,
// one reused buffer with no channel: the floor. "allocs" is heap allocations per packet.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "filter.hpp"
#include "packet_buffer.hpp"
#include "relay_channels.hpp"
#include "seal.hpp"
#include "varkolin/frame.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions. GCC 12 cannot see that the replaced new and delete
// pair up, hence its mismatch warning is off for this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace varkolin;
using namespace varkolin::lan;

constexpr std::uint8_t kOwn = 2;
constexpr std::uint8_t kPeer = 3;

const LobbyKey kKey = [] {
    LobbyKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return k;
}();
const frame::SessionToken kToken{};

// A game datagram of `size` bytes in all, 10.77.0.src:27015 → 10.77.0.dst:27015.
std::vector<std::uint8_t> game_packet(std::size_t size, std::uint8_t src, std::uint8_t dst) {
    std::vector<std::uint8_t> p(size, 0xAB);
    p[0] = 0x45, p[1] = 0;
    p[2] = static_cast<std::uint8_t>(size >> 8), p[3] = static_cast<std::uint8_t>(size);
    p[4] = p[5] = p[6] = p[7] = 0;
    p[8] = 64, p[9] = 17, p[10] = p[11] = 0;
    const std::uint8_t s[4] = {10, 77, 0, src}, d[4] = {10, 77, 0, dst};
    std::memcpy(&p[12], s, 4);
    std::memcpy(&p[16], d, 4);
    p[20] = 27015 >> 8, p[21] = 27015 & 0xFF, p[22] = 27015 >> 8, p[23] = 27015 & 0xFF;
    const std::size_t udp = size - 20;
    p[24] = static_cast<std::uint8_t>(udp >> 8), p[25] = static_cast<std::uint8_t>(udp), p[26] = p[27] = 0;
    return p;
}

// A DELIVER frame carrying `packet` sealed by the peer.
std::vector<std::uint8_t> deliver_frame(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> sealed;
    seal_packet(kKey, kPeer, packet, sealed);
    std::vector<std::uint8_t> f(4 + sealed.size());
    f[0] = frame::kMagic, f[1] = frame::kVersion, f[2] = static_cast<std::uint8_t>(frame::FrameType::Deliver);
    f[3] = kPeer;
    std::memcpy(f.data() + 4, sealed.data(), sealed.size());
    return f;
}

void finish(benchmark::State& state, std::uint64_t allocations_before) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations.load() - allocations_before),
                                                  benchmark::Counter::kAvgIterations);
}

// Filter under the session's lock, seal into a buffer, queue it on the command channel, take it off there and
// write the FORWARD header the link sends in front of it. `pooled` takes the buffer from a pool.
void outbound_through_channel(benchmark::State& state, bool pooled) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    std::mutex filter_mutex;
    FilterState filter(kOwn, Clock::now());
    boost::asio::io_context ioc;
    CommandChannel channel(ioc.get_executor(), kCommandCapacity);
    const auto pool = BufferPool::create(kSpareBuffers, kPacketBufferCapacity);
    std::array<std::uint8_t, frame::kForwardHeader> header;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        std::optional<std::uint8_t> dest;
        {
            std::lock_guard lock(filter_mutex);
            dest = filter_outbound(filter, packet, Clock::now());
        }
        command::Packet cmd{pooled ? pool->take(packet.size() + kSealOverhead)
                                   : PacketBuffer(std::vector<std::uint8_t>(packet.size() + kSealOverhead)),
                            *dest};
        (void)seal_packet_into(kKey, kOwn, packet, cmd.sealed.bytes());
        if (!channel.try_send(boost::system::error_code{}, RelayCommand(std::move(cmd)))) state.SkipWithError("full");
        channel.try_receive([&](boost::system::error_code, RelayCommand queued) {
            auto& p = std::get<command::Packet>(queued);
            frame::write_forward_header(header, kToken, p.dest_octet);
            benchmark::DoNotOptimize(p.sealed.data());
        });
        benchmark::ClobberMemory();
    }
    finish(state, before);
}
void BM_OutboundAsEngine(benchmark::State& state) { outbound_through_channel(state, true); }
void BM_OutboundFreshBuffer(benchmark::State& state) { outbound_through_channel(state, false); }

// The same sealed straight behind the frame header in one reused buffer: no allocation, no copy.
void BM_OutboundInPlace(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    std::mutex filter_mutex;
    FilterState filter(kOwn, Clock::now());
    std::array<std::uint8_t, 2048> datagram;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        std::optional<std::uint8_t> dest;
        {
            std::lock_guard lock(filter_mutex);
            dest = filter_outbound(filter, packet, Clock::now());
        }
        frame::write_forward_header(
            std::span<std::uint8_t, frame::kForwardHeader>(datagram.data(), frame::kForwardHeader), kToken, *dest);
        const auto n =
            seal_packet_into(kKey, kOwn, packet, std::span<std::uint8_t>(datagram).subspan(frame::kForwardHeader));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    finish(state, before);
}

// The DELIVER frame accepted, its sealed bytes copied into a buffer, queued on the event channel, taken off there,
// opened into a reused buffer and filtered under the session's lock. `pooled` takes the buffer from a pool.
void inbound_through_channel(benchmark::State& state, bool pooled) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kPeer, kOwn);
    const auto datagram = deliver_frame(packet);
    std::mutex filter_mutex;
    FilterState filter(kOwn, Clock::now());
    boost::asio::io_context ioc;
    EventChannel channel(ioc.get_executor(), kEventCapacity);
    const auto pool = BufferPool::create(kSpareBuffers, kPacketBufferCapacity);
    std::vector<std::uint8_t> opened;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        auto link = frame::accept_link(datagram);
        const auto& deliver = std::get<frame::Deliver>(*link);
        PacketBuffer sealed =
            pooled ? pool->take(deliver.sealed.size()) : PacketBuffer(std::vector<std::uint8_t>(deliver.sealed.size()));
        std::copy(deliver.sealed.begin(), deliver.sealed.end(), sealed.bytes().begin());
        if (!channel.try_send(boost::system::error_code{}, RelayEvent(event::Packet{std::move(sealed), kPeer})))
            state.SkipWithError("full");
        channel.try_receive([&](boost::system::error_code, RelayEvent queued) {
            auto& ev = std::get<event::Packet>(queued);
            const bool opens = open_packet(kKey, ev.sender_octet, ev.sealed.view(), opened);
            bool accepted;
            {
                std::lock_guard lock(filter_mutex);
                accepted = opens && filter_inbound(filter, ev.sender_octet, opened, Clock::now());
            }
            if (!accepted) state.SkipWithError("packet refused");
        });
        benchmark::DoNotOptimize(opened.data());
    }
    finish(state, before);
}
void BM_InboundAsEngine(benchmark::State& state) { inbound_through_channel(state, true); }
void BM_InboundFreshBuffer(benchmark::State& state) { inbound_through_channel(state, false); }

// Opened straight from the received frame: no allocation.
void BM_InboundInPlace(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kPeer, kOwn);
    const auto datagram = deliver_frame(packet);
    std::mutex filter_mutex;
    FilterState filter(kOwn, Clock::now());
    std::vector<std::uint8_t> opened;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        auto link = frame::accept_link(datagram);
        const auto& deliver = std::get<frame::Deliver>(*link);
        const bool opens = open_packet(kKey, deliver.sender_octet, deliver.sealed, opened);
        bool accepted;
        {
            std::lock_guard lock(filter_mutex);
            accepted = opens && filter_inbound(filter, deliver.sender_octet, opened, Clock::now());
        }
        if (!accepted) state.SkipWithError("packet refused");
        benchmark::DoNotOptimize(opened.data());
    }
    finish(state, before);
}

// The seal alone, for scale.
void BM_SealOnly(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    std::array<std::uint8_t, 2048> out;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(seal_packet_into(kKey, kOwn, packet, out));
        benchmark::ClobberMemory();
    }
    finish(state, before);
}

// The seal with a nonce given instead of drawn: the share of drawing the nonce.
void BM_SealGivenNonce(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    const std::array<std::uint8_t, kNonceSize> nonce{};
    std::vector<std::uint8_t> out;
    out.reserve(2048);
    const auto before = g_allocations.load();
    for (auto _ : state) {
        seal_packet_with_nonce(kKey, kOwn, packet, nonce, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, before);
}

// The cipher alone: libsodium's ChaCha20-Poly1305 into a fixed buffer with a fixed nonce, the floor the outbound
// path is measured against.
void BM_RawSeal(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    const std::array<std::uint8_t, kNonceSize> nonce{};
    std::array<std::uint8_t, 2048> out;
    const std::uint8_t ad = kOwn;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, packet.data(), packet.size(), &ad, 1, nullptr,
                                                  nonce.data(), kKey.data());
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    finish(state, before);
}

BENCHMARK(BM_OutboundAsEngine)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_OutboundFreshBuffer)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_OutboundInPlace)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundAsEngine)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundFreshBuffer)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundInPlace)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_SealOnly)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_SealGivenNonce)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_RawSeal)->Arg(64)->Arg(512)->Arg(1400);

}  // namespace

int main(int argc, char** argv) {
    if (!crypto_init()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
