// Builds small IPv4 packets for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace varkolin::lan::test {

struct Ip {
    std::array<std::uint8_t, 4> src{10, 77, 0, 5};
    std::array<std::uint8_t, 4> dst{10, 77, 0, 2};
    std::uint8_t protocol = 17;
    std::uint16_t sport = 50000;
    std::uint16_t dport = 27015;
    std::uint8_t icmp_type = 8;
    std::uint8_t flags_byte6 = 0x40;  // don't fragment
    std::uint8_t byte7 = 0;
    std::size_t payload = 8;

    // A 20-byte header with no options (0x45), TTL 64 and a header checksum left at zero; the
    // total length is written last from the final size, so the default UDP packet is 20 + 4 port
    // bytes + 8 = 32.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> p(20, 0);
        p[0] = 0x45;
        p[6] = flags_byte6;
        p[7] = byte7;
        p[8] = 64;
        p[9] = protocol;
        for (int i = 0; i < 4; ++i) p[12 + i] = src[i], p[16 + i] = dst[i];
        if (protocol == 1) {
            // The ICMP type byte counts toward the payload: payload 3 gives the type and 2 zero
            // bytes, and payload 0 gives no ICMP bytes at all.
            if (payload > 0) p.push_back(icmp_type);
            p.resize(p.size() + (payload > 0 ? payload - 1 : 0), 0);
        } else if (protocol == 6 || protocol == 17) {
            // Only the two ports are written, with no UDP length or checksum, then payload zero
            // bytes.
            p.push_back(static_cast<std::uint8_t>(sport >> 8));
            p.push_back(static_cast<std::uint8_t>(sport));
            p.push_back(static_cast<std::uint8_t>(dport >> 8));
            p.push_back(static_cast<std::uint8_t>(dport));
            p.resize(p.size() + payload, 0);
        } else {
            p.resize(p.size() + payload, 0);
        }
        p[2] = static_cast<std::uint8_t>(p.size() >> 8);
        p[3] = static_cast<std::uint8_t>(p.size());
        return p;
    }
};

}  // namespace varkolin::lan::test
