// A local user's numeric id as the portable code holds it: Linux's uid_t is this width; Windows code maps its own
// account identities onto it.
#pragma once

#include <cstdint>

namespace varkolin {

using UserId = std::uint32_t;
// The system's administrator: root on Linux.
inline constexpr UserId kRootUser = 0;

}  // namespace varkolin
