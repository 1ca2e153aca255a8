// The tests' relay on Windows: no TLS listener (the Windows build has no OpenSSL), so no test authority; sockets
// kept from the programs the tests start.
#include <windows.h>
#include <winsock2.h>

#include "test_relay.hpp"

namespace test_relay {

TestPki::TestPki() = default;
TestPki::~TestPki() = default;

TestPki& pki() {
    static TestPki instance;
    return instance;
}

void keep_from_children(NativeSocket socket) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace test_relay
