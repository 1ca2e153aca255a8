// TEMPORARY stand-in until the TUN device lands: a device that cannot start. Drop at merge.
#include "tun_pending.hpp"

namespace varkolin::lan {

namespace {
class PendingDevice final : public PacketDevice {
public:
    Result<void> start(std::uint8_t) override { return Error("TUN device not available"); }
    void write(std::span<const std::uint8_t>) override {}
};
}  // namespace

std::shared_ptr<PacketDevice> make_tun_device(PacketSink) { return std::make_shared<PendingDevice>(); }

}  // namespace varkolin::lan
