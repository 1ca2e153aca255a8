// The packet path on one core, for 64-, 512- and 1400-byte IPv4 packets.
//   Outbound: filter (with its flow record) + seal + FORWARD frame, the work each packet read from the device costs.
//   Inbound: DELIVER frame accepted + opened + filtered, the work each packet from the relay costs.
// The "Engine" cases run the engine's own code on a connection whose relay task is a stand-in: each packet handed
// to LanEngine::send_outbound goes out on the connection's forward path to a link that takes the datagram and
// does nothing with it; each DELIVER's sealed bytes go to the connection's delivery, which opens, filters and
// holds them for a device that does nothing, a batch at a time. The "Channel" cases do what the path did before:
// the sealed packet in a pooled buffer through the channel to the relay task, a delivered packet copied into a
// pooled buffer through the event channel. The "InPlace" cases seal into, and open from, one reused buffer: the
// floor. "RawSeal" and "RawOpen" are libsodium alone. "allocs" is heap allocations per packet.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <boost/asio/io_context.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine.hpp"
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
void BM_OutboundChannel(benchmark::State& state) { outbound_through_channel(state, true); }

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
void BM_InboundChannel(benchmark::State& state) { inbound_through_channel(state, true); }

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

// ---------------------------------------------------------------- the engine's own path

// A device that takes packets and does nothing with them.
struct NullDevice : PacketDevice {
    Result<void> start(std::uint8_t) override { return {}; }
    void write(std::span<const std::uint8_t> packet) override { benchmark::DoNotOptimize(packet.data()); }
    void write_many(std::span<const std::span<const std::uint8_t>> packets) override {
        benchmark::DoNotOptimize(packets.data());
    }
};

// A link's datagram way that takes each datagram and does nothing with it.
struct NullOut : DatagramOut {
    int send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) override {
        benchmark::DoNotOptimize(head.data());
        benchmark::DoNotOptimize(tail.data());
        return 0;
    }
};

// An engine connected as member .2 through a stand-in relay task that reports the link up and opens the
// connection's forward path on a NullOut; the task's parameters (its delivery) are kept for the inbound case.
class ConnectedEngine {
public:
    ConnectedEngine() {
        LanEngine::Options options;
        options.loopback_relays = LoopbackRelays::Allowed;
        options.relay = [this](RelayParams given, std::shared_ptr<CommandChannel> commands,
                               std::shared_ptr<EventChannel> events) -> boost::asio::awaitable<void> {
            given.forward->open(std::make_unique<NullOut>(), kToken);
            params_.set_value(given);
            co_await events->async_send(boost::system::error_code{}, event::Up{Transport::Udp, kOwn},
                                        boost::asio::use_awaitable);
            for (;;) {
                auto [ec, cmd] = co_await commands->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
                if (ec || std::holds_alternative<command::Stop>(cmd)) break;
            }
        };
        engine_ = LanEngine::create(std::make_shared<NullDevice>(), io_.get_executor(), io_.get_executor(),
                                    std::move(options));
        ConnectRequest req;
        req.lobby_id = 1;
        req.address = "10.77.0.2";
        req.ticket = "v1.bench";
        req.lobby_key = encode_key();
        req.relay.udp = UdpEndpoint{"127.0.0.1", 9};
        auto connected = boost::asio::co_spawn(
            io_,
            [this, req]() -> boost::asio::awaitable<void> {
                auto status = co_await engine_->connect(req);
                (void)status;
            },
            boost::asio::use_future);
        thread_ = std::thread([this] { io_.run(); });
        connected.wait();
        params = params_.get_future().get();
    }
    ~ConnectedEngine() {
        params = {};
        boost::asio::co_spawn(
            io_, [this]() -> boost::asio::awaitable<void> { (void)co_await engine_->disconnect(); },
            boost::asio::use_future)
            .wait();
        engine_.reset();
        work_.reset();
        io_.stop();
        thread_.join();
    }
    LanEngine& engine() { return *engine_; }
    RelayParams params;

private:
    static std::string encode_key() {
        char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
        return sodium_bin2base64(text, sizeof text, kKey.data(), kKey.size(), sodium_base64_VARIANT_ORIGINAL);
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
    std::promise<RelayParams> params_;
    std::shared_ptr<LanEngine> engine_;
    std::thread thread_;
};

// LanEngine::send_outbound: the session, the filter under its lock, the seal into the thread's buffer and the
// FORWARD frame handed to the link's datagram way.
void BM_OutboundEngine(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kOwn, kPeer);
    ConnectedEngine connected;
    const auto before = g_allocations.load();
    for (auto _ : state) connected.engine().send_outbound(packet);
    finish(state, before);
    if (connected.engine().status().sent != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not all sent");
}

// The relay task's hand-over: the DELIVER frame accepted, its sealed bytes given to the connection's delivery,
// which opens them into a slot of its own, filters and counts them, and hands the device a batch at a time.
void BM_InboundEngine(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kPeer, kOwn);
    const auto datagram = deliver_frame(packet);
    ConnectedEngine connected;
    DeliveredPackets& delivery = *connected.params.delivery;
    std::size_t held = 0;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        auto link = frame::accept_link(datagram);
        const auto& deliver = std::get<frame::Deliver>(*link);
        delivery.deliver(deliver.sender_octet, deliver.sealed);
        if (++held == kDeviceBatch) {
            delivery.flush();
            held = 0;
        }
    }
    delivery.flush();
    finish(state, before);
    if (connected.engine().status().received != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not all received");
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

// The cipher alone the other way: libsodium's ChaCha20-Poly1305 opening a sealed packet into a fixed buffer, the
// floor the inbound path is measured against.
void BM_RawOpen(benchmark::State& state) {
    const auto packet = game_packet(static_cast<std::size_t>(state.range(0)), kPeer, kOwn);
    std::vector<std::uint8_t> sealed;
    seal_packet(kKey, kPeer, packet, sealed);
    std::array<std::uint8_t, 2048> out;
    const std::uint8_t ad = kPeer;
    const auto before = g_allocations.load();
    for (auto _ : state) {
        unsigned long long written = 0;
        const int rc =
            crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data() + kNonceSize,
                                                      sealed.size() - kNonceSize, &ad, 1, sealed.data(), kKey.data());
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    finish(state, before);
}

BENCHMARK(BM_OutboundEngine)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_OutboundChannel)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_OutboundInPlace)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundEngine)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundChannel)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_InboundInPlace)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_SealOnly)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_SealGivenNonce)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_RawSeal)->Arg(64)->Arg(512)->Arg(1400);
BENCHMARK(BM_RawOpen)->Arg(64)->Arg(512)->Arg(1400);

}  // namespace

int main(int argc, char** argv) {
    if (!crypto_init()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
