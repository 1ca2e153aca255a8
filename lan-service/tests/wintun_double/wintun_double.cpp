// A stand-in for wintun.dll, built with the tests only and never shipped or installed: the same 14 exported
// functions (their forms as Wintun's public API documentation gives them), one adapter, and a ring session that
// loops every sent packet back as a received one and signals the read-wait event. Without WINTUN_DOUBLE_COMPLETE
// it lacks WintunSendPacket, for the loader's test of a library with a function missing.
//
// WintunDoubleCalls (not part of Wintun) gives the calls made so far, in order, as "Name,Name,…".
#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Ring {
    std::mutex mutex;
    std::deque<std::vector<BYTE>> received;  // packets sent, waiting to be read back
    std::vector<BYTE> reading;               // the packet handed out by the last receive
    std::vector<std::vector<BYTE>> sending;  // buffers handed out by allocate, not yet sent
    HANDLE read_wait = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Ring() { ::CloseHandle(read_wait); }
};

struct Adapter {
    std::wstring name;
};

std::mutex calls_mutex;
std::string calls;

void called(const char* name) {
    std::lock_guard lock(calls_mutex);
    if (!calls.empty()) calls += ',';
    calls += name;
}

bool adapter_made = false;

}  // namespace

extern "C" {

__declspec(dllexport) const char* WINAPI WintunDoubleCalls() {
    static std::string copy;
    std::lock_guard lock(calls_mutex);
    copy = calls;
    return copy.c_str();
}

__declspec(dllexport) void* WINAPI WintunCreateAdapter(LPCWSTR name, LPCWSTR tunnel_type, const GUID* guid) {
    called("WintunCreateAdapter");
    if (name == nullptr || tunnel_type == nullptr || guid == nullptr) return nullptr;
    adapter_made = true;
    return new Adapter{name};
}

__declspec(dllexport) void WINAPI WintunCloseAdapter(void* adapter) {
    called("WintunCloseAdapter");
    delete static_cast<Adapter*>(adapter);
}

__declspec(dllexport) void* WINAPI WintunOpenAdapter(LPCWSTR name) {
    called("WintunOpenAdapter");
    if (!adapter_made) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return new Adapter{name};
}

__declspec(dllexport) void WINAPI WintunGetAdapterLUID(void*, void* luid) {
    called("WintunGetAdapterLUID");
    std::memset(luid, 0, 8);
}

__declspec(dllexport) DWORD WINAPI WintunGetRunningDriverVersion() {
    called("WintunGetRunningDriverVersion");
    return 0;
}

__declspec(dllexport) BOOL WINAPI WintunDeleteDriver() {
    called("WintunDeleteDriver");
    return TRUE;
}

__declspec(dllexport) void WINAPI WintunSetLogger(void*) { called("WintunSetLogger"); }

__declspec(dllexport) void* WINAPI WintunStartSession(void* adapter, DWORD capacity) {
    called("WintunStartSession");
    if (adapter == nullptr || capacity < 0x20000 || capacity > 0x4000000 || (capacity & (capacity - 1)) != 0)
        return nullptr;
    return new Ring;
}

__declspec(dllexport) void WINAPI WintunEndSession(void* ring) {
    called("WintunEndSession");
    delete static_cast<Ring*>(ring);
}

__declspec(dllexport) HANDLE WINAPI WintunGetReadWaitEvent(void* ring) { return static_cast<Ring*>(ring)->read_wait; }

__declspec(dllexport) BYTE* WINAPI WintunReceivePacket(void* session, DWORD* size) {
    auto& ring = *static_cast<Ring*>(session);
    std::lock_guard lock(ring.mutex);
    if (ring.received.empty()) {
        ::ResetEvent(ring.read_wait);
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    ring.reading = std::move(ring.received.front());
    ring.received.pop_front();
    *size = static_cast<DWORD>(ring.reading.size());
    return ring.reading.data();
}

__declspec(dllexport) void WINAPI WintunReleaseReceivePacket(void*, const BYTE*) {}

__declspec(dllexport) BYTE* WINAPI WintunAllocateSendPacket(void* session, DWORD size) {
    auto& ring = *static_cast<Ring*>(session);
    if (size == 0 || size > 0xFFFF) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(ring.mutex);
    ring.sending.emplace_back(size);
    return ring.sending.back().data();
}

#ifdef WINTUN_DOUBLE_COMPLETE
__declspec(dllexport) void WINAPI WintunSendPacket(void* session, const BYTE* packet) {
    auto& ring = *static_cast<Ring*>(session);
    std::lock_guard lock(ring.mutex);
    for (auto it = ring.sending.begin(); it != ring.sending.end(); ++it) {
        if (it->data() != packet) continue;
        ring.received.push_back(std::move(*it));
        ring.sending.erase(it);
        ::SetEvent(ring.read_wait);
        return;
    }
}
#endif
}
