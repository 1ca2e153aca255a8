// The engine's packet ways: what the device reads (the sink, the held burst, sealing and the way to the relay) and
// what the relay delivers (opening, filtering, counting).
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "engine.hpp"
#include "engine_burst.hpp"
#include "log.hpp"
#include "seal.hpp"
#include "texts.hpp"
#include "varkolin/ipv4.hpp"

namespace varkolin::lan {

using boost::system::error_code;

// ---------------------------------------------------------------- packet sink

PacketSink::PacketSink() : cell_(std::make_shared<Cell>()) {}

void PacketSink::attach(const std::shared_ptr<LanEngine>& engine) const { cell_->engine.store(engine); }

void PacketSink::operator()(std::span<const std::uint8_t> packet) const {
    if (auto engine = cell_->engine.load().lock()) engine->send_outbound(packet);
}

void PacketSink::hold(std::span<const std::uint8_t> packet) const {
    if (auto engine = cell_->engine.load().lock()) engine->send_outbound_held(packet);
}

void PacketSink::flush() const {
    if (auto engine = cell_->engine.load().lock()) engine->flush_outbound();
}

// ---------------------------------------------------------------- packets

std::optional<std::size_t> LanEngine::accept_delivered(LanSession& session, std::uint8_t sender_octet,
                                                       std::span<const std::uint8_t> sealed,
                                                       std::span<std::uint8_t> out) {
    const auto opened = open_packet_into(session.key, sender_octet, sealed, out);
    bool accepted = false;
    if (opened) {
        std::lock_guard lock(session.filter_mutex);
        accepted = filter_inbound(session.filter, sender_octet, out.first(*opened), Clock::now());
    }
    if (!accepted) {
        ++*dropped_;
        return std::nullopt;
    }
    ++received_;
    return opened;
}

void LanEngine::handle_delivered(LanSession& session, event::Packet& packet) {
    thread_local std::vector<std::uint8_t> opened;
    opened.resize(std::max(packet.sealed.size(), kSealOverhead) - kSealOverhead);
    if (const auto n = accept_delivered(session, packet.sender_octet, packet.sealed.view(), opened))
        device_->write(std::span(opened).first(*n));
}

void LanEngine::queue_sealed(LanSession& session, std::span<const std::uint8_t> sealed, std::uint8_t dest_octet) {
    command::Packet cmd{sealed_buffers_->take(sealed.size()), dest_octet, session.forward->mark_queued(),
                        UnsentMark(dropped_)};
    std::copy(sealed.begin(), sealed.end(), cmd.sealed.bytes().begin());
    // Not taken (the channel is full or closed): the command goes here, and its mark counts it dropped.
    (void)session.commands->try_send(error_code{}, RelayCommand(std::move(cmd)));
}

std::optional<std::uint8_t> LanEngine::pass_outbound(LanSession& session, std::span<const std::uint8_t> packet) {
    std::optional<std::uint8_t> dest;
    // Larger than any IPv4 packet: dropped whole, never cut.
    if (packet.size() <= 65535) {
        std::lock_guard lock(session.filter_mutex);
        dest = filter_outbound(session.filter, packet, Clock::now());
    }
    if (!dest) ++*dropped_;
    return dest;
}

void LanEngine::settle(LanSession& session, ForwardPath::Outcome outcome, std::span<const std::uint8_t> sealed,
                       std::uint8_t dest_octet) {
    switch (outcome) {
        case ForwardPath::Outcome::Sent: return;  // counted by the forward path
        case ForwardPath::Outcome::Queue: queue_sealed(session, sealed, dest_octet); return;
    }
}

void LanEngine::send_outbound(std::span<const std::uint8_t> packet) {
    auto current = session();
    if (!current) {
        ++*dropped_;  // no connection to take it
        return;
    }
    const auto dest = pass_outbound(*current, packet);
    if (!dest) return;
    // Sealed into the thread's own buffer, then sent from this thread when the link allows it; otherwise queued.
    thread_local std::vector<std::uint8_t> sealed(kPacketBufferCapacity + kSealOverhead);
    if (sealed.size() < packet.size() + kSealOverhead) sealed.resize(packet.size() + kSealOverhead);
    const std::size_t n = seal_packet_into(current->key, current->own_octet, packet, sealed);
    const std::span<const std::uint8_t> bytes(sealed.data(), n);
    settle(*current, current->forward->forward(*dest, bytes, *sent_), bytes, *dest);
}

void LanEngine::send_outbound_held(std::span<const std::uint8_t> packet) {
    if (packet.size() > kPacketBufferCapacity) {
        // Larger than a held slot: on its own, after those before it.
        flush_outbound();
        send_outbound(packet);
        return;
    }
    auto current = session();
    if (!current) {
        ++*dropped_;  // no connection to take it
        return;
    }
    const auto dest = pass_outbound(*current, packet);
    if (!dest) return;
    if (!burst_) burst_ = std::make_unique<Burst>();
    if (burst_->session != current) {
        flush_outbound();
        burst_->session = std::move(current);
    }
    Burst& b = *burst_;
    b.dest[b.count] = *dest;
    b.size[b.count] = seal_packet_into(b.session->key, b.session->own_octet, packet, b.bytes[b.count]);
    if (++b.count == kOutboundBurst) flush_outbound();
}

void LanEngine::flush_outbound() {
    if (!burst_ || burst_->count == 0) return;
    Burst& b = *burst_;
    if (session() != b.session) {
        // The connection they were sealed for has ended or been replaced meanwhile: they go nowhere.
        *dropped_ += b.count;
        b.count = 0;
        b.session.reset();
        return;
    }
    std::array<ForwardPath::Packet, kOutboundBurst> packets;
    std::array<ForwardPath::Outcome, kOutboundBurst> outcomes;
    for (std::size_t i = 0; i < b.count; ++i) packets[i] = {b.dest[i], std::span(b.bytes[i].data(), b.size[i])};
    b.session->forward->forward_many(std::span(packets.data(), b.count), std::span(outcomes.data(), b.count), *sent_);
    for (std::size_t i = 0; i < b.count; ++i) settle(*b.session, outcomes[i], packets[i].sealed, b.dest[i]);
    b.count = 0;
    b.session.reset();
}

}  // namespace varkolin::lan
