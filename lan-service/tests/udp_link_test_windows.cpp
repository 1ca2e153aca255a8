// The UDP link's tests on Windows: no test names a network namespace there.
#include "udp_link_fixture.hpp"

namespace udp_link_test {

void enter_namespace(const char*, const std::function<void()>& body, bool) { body(); }

}  // namespace udp_link_test
