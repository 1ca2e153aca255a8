#include "secret.hpp"

#include <sodium.h>

namespace varkolin::desktop {

void wipe(std::string& s) {
    // data() .. data()+capacity() is the whole buffer, the small-string one too.
    if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
    s.clear();
}

}  // namespace varkolin::desktop
