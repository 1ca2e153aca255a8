// IPv4 addresses as text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkolin {

using Ipv4Address = std::array<std::uint8_t, 4>;

// Dotted-quad IPv4: exactly four decimal numbers 0 to 255 joined by ".", no sign, no leading zeros, nothing around.
std::optional<Ipv4Address> parse_ipv4(std::string_view text);

// "a.b.c.d".
std::string ipv4_text(const Ipv4Address& address);

}  // namespace varkolin
