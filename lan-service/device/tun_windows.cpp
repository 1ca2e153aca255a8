// The device "Varkolin" on Windows: a Wintun adapter. wintun.dll is loaded at run time by its full path; its
// functions are declared here as its public API documentation gives them. The adapter's address, MTU and metric
// are set through the IP helper API, and the firewall's profiles are told to leave the adapter alone.
#include <winsock2.h>
//
#include <ws2ipdef.h>
//
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "log.hpp"
#include "tun.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/process.hpp"
#include "varkolin/wide_text.hpp"

namespace varkolin::lan {
namespace {

// ---------------------------------------------------------------- the Wintun library's functions

using AdapterHandle = void*;
using SessionHandle = void*;
enum LoggerLevel : int { kLogInfo, kLogWarn, kLogErr };
using LoggerCallback = void(CALLBACK*)(LoggerLevel level, DWORD64 timestamp, LPCWSTR message);

struct WintunApi {
    AdapterHandle(WINAPI* CreateAdapter)(LPCWSTR name, LPCWSTR tunnel_type, const GUID* requested);
    void(WINAPI* CloseAdapter)(AdapterHandle adapter);
    AdapterHandle(WINAPI* OpenAdapter)(LPCWSTR name);
    void(WINAPI* GetAdapterLUID)(AdapterHandle adapter, NET_LUID* luid);
    DWORD(WINAPI* GetRunningDriverVersion)();
    BOOL(WINAPI* DeleteDriver)();
    void(WINAPI* SetLogger)(LoggerCallback logger);
    SessionHandle(WINAPI* StartSession)(AdapterHandle adapter, DWORD capacity);
    void(WINAPI* EndSession)(SessionHandle session);
    HANDLE(WINAPI* GetReadWaitEvent)(SessionHandle session);
    BYTE*(WINAPI* ReceivePacket)(SessionHandle session, DWORD* size);
    void(WINAPI* ReleaseReceivePacket)(SessionHandle session, const BYTE* packet);
    BYTE*(WINAPI* AllocateSendPacket)(SessionHandle session, DWORD size);
    void(WINAPI* SendPacket)(SessionHandle session, const BYTE* packet);
};

// The fixed identifier the adapter is created with.
constexpr GUID kAdapterGuid = {0x5a7e4c1d, 0x8b3f, 0x4e26, {0x9d, 0x40, 0x7c, 0x2b, 0x61, 0xa8, 0x3e, 0x95}};
// Receive attempts on an empty ring before the reader waits for the ring's event.
constexpr int kReceiveTries = 5;
// The largest packet a Wintun send buffer holds.
constexpr std::size_t kMaxPacket = 0xFFFF;

// The firewall profiles' lists of interfaces they leave alone gain the adapter, keeping their other entries.
constexpr const char* kFirewallExcludeScript =
    "$a='Varkolin'; foreach ($p in Get-NetFirewallProfile) { $l = @($p.DisabledInterfaceAliases | Where-Object { $_ "
    "-and $_ -ne 'NotConfigured' }); if ($l -notcontains $a) { Set-NetFirewallProfile -Name $p.Name "
    "-DisabledInterfaceAliases (@($l) + $a) } }";

void CALLBACK discard_log(LoggerLevel, DWORD64, LPCWSTR) {}

template <class F>
bool look_up(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return slot != nullptr;
}

// The loaded library: its 14 functions all present, or an error naming the library and the loader's words.
struct Library {
    HMODULE module = nullptr;
    WintunApi api{};
    ~Library() {
        if (module != nullptr) ::FreeLibrary(module);
    }
};

Result<std::shared_ptr<Library>> load_wintun(const std::filesystem::path& path) {
    const std::string where = "loading " + path.string();
    auto library = std::make_shared<Library>();
    // No critical-error dialog for a library that cannot be loaded; the thread's mode comes back afterwards.
    DWORD previous = 0;
    const bool mode_set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    // Its dependencies only from the program's folder and System32, never from the current folder or PATH.
    library->module = ::LoadLibraryExW(path.wstring().c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD load_error = ::GetLastError();
    if (mode_set) ::SetThreadErrorMode(previous, nullptr);
    if (library->module == nullptr)
        return os_error(static_cast<int>(load_error)).context("LoadLibraryExW failed").context(where);
    auto& api = library->api;
    const HMODULE m = library->module;
    const bool all =
        look_up(m, "WintunCreateAdapter", api.CreateAdapter) && look_up(m, "WintunCloseAdapter", api.CloseAdapter) &&
        look_up(m, "WintunOpenAdapter", api.OpenAdapter) && look_up(m, "WintunGetAdapterLUID", api.GetAdapterLUID) &&
        look_up(m, "WintunGetRunningDriverVersion", api.GetRunningDriverVersion) &&
        look_up(m, "WintunDeleteDriver", api.DeleteDriver) && look_up(m, "WintunSetLogger", api.SetLogger) &&
        look_up(m, "WintunStartSession", api.StartSession) && look_up(m, "WintunEndSession", api.EndSession) &&
        look_up(m, "WintunGetReadWaitEvent", api.GetReadWaitEvent) &&
        look_up(m, "WintunReceivePacket", api.ReceivePacket) &&
        look_up(m, "WintunReleaseReceivePacket", api.ReleaseReceivePacket) &&
        look_up(m, "WintunAllocateSendPacket", api.AllocateSendPacket) &&
        look_up(m, "WintunSendPacket", api.SendPacket);
    if (!all) return os_error(static_cast<int>(::GetLastError())).context("GetProcAddress failed").context(where);
    return library;
}

// What the device and its reader thread share: the ring session, the adapter and the library stay until the last
// of them lets go.
struct Session {
    std::shared_ptr<Library> library;
    AdapterHandle adapter = nullptr;
    SessionHandle ring = nullptr;
    HANDLE quit = nullptr;  // set when the device is released
    std::uint64_t instance = 0;
    std::atomic<bool> released{false};
    std::atomic<bool> reading{false};

    ~Session() {
        if (ring != nullptr) library->api.EndSession(ring);
        if (adapter != nullptr) library->api.CloseAdapter(adapter);
        if (quit != nullptr) ::CloseHandle(quit);
    }
};

// The body of the thread tun-read: packets from the ring to the sink, a wait on the ring's event (or the quit
// event) after kReceiveTries empty receives.
void read_loop(std::shared_ptr<Session> session, PacketHandler sink) {
    const auto& api = session->library->api;
    const HANDLE events[2] = {api.GetReadWaitEvent(session->ring), session->quit};
    std::string failure;
    for (;;) {
        int empty = 0;
        bool failed = false;
        while (empty < kReceiveTries) {
            DWORD size = 0;
            BYTE* packet = api.ReceivePacket(session->ring, &size);
            if (packet != nullptr) {
                sink(std::span<const std::uint8_t>(packet, size));
                api.ReleaseReceivePacket(session->ring, packet);
                empty = 0;
                continue;
            }
            const DWORD err = ::GetLastError();
            if (err != ERROR_NO_MORE_ITEMS) {
                failure = os_error_text(static_cast<int>(err));
                failed = true;
                break;
            }
            ++empty;
        }
        if (failed) break;
        const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) continue;
        if (woke != WAIT_OBJECT_0 + 1) failure = "waiting: " + os_error_text(static_cast<int>(::GetLastError()));
        break;
    }
    session->reading = false;
    // A release ends the reader quietly; anything else stops outgoing traffic, so it is said.
    if (!session->released) log_line("tun-read stopped: " + failure + "; the next connect starts it again");
}

Error system_error(DWORD code) { return Error(os_error_text(static_cast<int>(code))); }

// The adapter's interface, by its alias.
Result<NET_LUID> adapter_luid() {
    NET_LUID luid{};
    const std::wstring alias = widen(kDeviceName);
    if (const DWORD r = ::ConvertInterfaceAliasToLuid(alias.c_str(), &luid); r != NO_ERROR) return system_error(r);
    NET_IFINDEX index = 0;
    if (const DWORD r = ::ConvertInterfaceLuidToIndex(&luid, &index); r != NO_ERROR) return system_error(r);
    return luid;
}

// MTU and metric of the adapter's IPv4 interface.
Result<void> set_interface(const NET_LUID& luid) {
    MIB_IPINTERFACE_ROW row;
    ::InitializeIpInterfaceEntry(&row);
    row.Family = AF_INET;
    row.InterfaceLuid = luid;
    if (const DWORD r = ::GetIpInterfaceEntry(&row); r != NO_ERROR)
        return system_error(r).context("reading the adapter's settings");
    row.NlMtu = kDeviceMtu;
    row.UseAutomaticMetric = FALSE;
    row.Metric = kDeviceMetric;
    row.SitePrefixLength = 0;  // must be zero for IPv4
    if (const DWORD r = ::SetIpInterfaceEntry(&row); r != NO_ERROR)
        return system_error(r).context("setting MTU " + std::to_string(kDeviceMtu) + " and metric " +
                                       std::to_string(kDeviceMetric));
    return {};
}

// 10.77.0.x/24 on the adapter, and no other IPv4 address.
Result<void> set_address(const NET_LUID& luid, std::uint8_t octet) {
    PMIB_UNICASTIPADDRESS_TABLE table = nullptr;
    if (::GetUnicastIpAddressTable(AF_INET, &table) == NO_ERROR) {
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            auto& row = table->Table[i];
            if (row.InterfaceLuid.Value == luid.Value && row.Address.Ipv4.sin_addr.s_addr != htonl(0x0A4D0000u | octet))
                ::DeleteUnicastIpAddressEntry(&row);
        }
        ::FreeMibTable(table);
    }
    MIB_UNICASTIPADDRESS_ROW row;
    ::InitializeUnicastIpAddressEntry(&row);
    row.InterfaceLuid = luid;
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = htonl(0x0A4D0000u | octet);
    row.OnLinkPrefixLength = 24;
    row.DadState = IpDadStatePreferred;
    const DWORD r = ::CreateUnicastIpAddressEntry(&row);
    if (r != NO_ERROR && r != ERROR_OBJECT_ALREADY_EXISTS)
        return system_error(r).context("setting the address " + lan_address(octet));
    return {};
}

std::string system_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? narrow(std::wstring_view(buffer, n)) : std::string("C:\\Windows\\System32");
}

class WintunDevice final : public PacketDevice {
public:
    WintunDevice(PacketHandler sink, TunOptions options) : sink_(std::move(sink)), options_(std::move(options)) {}

    ~WintunDevice() override {
        if (auto session = started_.load()) {
            session->released = true;
            ::SetEvent(session->quit);
        }
    }

    Result<void> start(std::uint8_t own_octet) override {
        std::uint64_t instance = 0;
        {
            std::lock_guard lock(start_mutex_);
            auto session = started_.load();
            if (session && !session->reading) {
                // The reader died: set the adapter's session up again from the beginning.
                session->released = true;
                ::SetEvent(session->quit);
                started_.store(nullptr);
                session.reset();
            }
            if (!session) {
                auto made = first_start();
                if (!made) return std::move(made).error();
                session = std::move(made.value());
                started_.store(session);
            }
            instance = session->instance;
        }
        return address_step(instance, own_octet);
    }

    bool healthy() const override {
        const auto session = started_.load();
        return session && session->reading;
    }

    void write(std::span<const std::uint8_t> packet) override {
        const auto session = started_.load();
        // A packet the ring cannot hold whole is dropped, never cut; so is one without room in the ring.
        if (!session || packet.empty() || packet.size() > kMaxPacket) return;
        const auto& api = session->library->api;
        BYTE* buffer = api.AllocateSendPacket(session->ring, static_cast<DWORD>(packet.size()));
        if (buffer == nullptr) return;
        std::memcpy(buffer, packet.data(), packet.size());
        api.SendPacket(session->ring, buffer);
    }

private:
    Result<std::shared_ptr<Session>> first_start() {
        auto library = load_wintun(options_.library);
        if (!library) return std::move(library).error();
        const auto& api = (*library)->api;
        // The driver's messages are not wanted; the logger is set once per process, before any adapter.
        static std::once_flag logger;
        std::call_once(logger, [&] { api.SetLogger(discard_log); });

        auto session = std::make_shared<Session>();
        session->library = std::move(*library);
        const std::wstring name = widen(kDeviceName);
        session->adapter = api.OpenAdapter(name.c_str());
        bool opened = session->adapter != nullptr;
        if (!opened) {
            session->adapter = api.CreateAdapter(name.c_str(), name.c_str(), &kAdapterGuid);
            if (session->adapter == nullptr) return Error("Failed to create adapter").context("creating the adapter");
        }
        if (options_.configure) {
            auto luid = adapter_luid();
            if (!luid) return std::move(luid).error().context(opened ? "opening the adapter" : "creating the adapter");
            if (auto r = retry_setting(options_, [&] { return set_interface(*luid); }); !r) return r.error();
            // Without the firewall's leave the lobby's traffic may be blocked; the adapter still comes up.
            const std::string powershell = system_folder() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
            if (auto r = run_command(powershell, {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                  "-Command", kFirewallExcludeScript});
                !r)
                log_line("firewall: " + r.error().full());
        }
        session->ring = api.StartSession(session->adapter, kWintunRingBytes);
        if (session->ring == nullptr) return Error("WintunStartSession failed").context("starting the adapter");
        session->quit = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (session->quit == nullptr) return system_error(::GetLastError()).context("starting the adapter");

        session->instance = ++instances_;
        session->reading = true;
        try {
            std::thread(read_loop, session, sink_).detach();
        } catch (const std::system_error& e) {
            session->reading = false;
            return Error(e.what()).context("starting the reader");
        }
        log_line(std::string("adapter ") + kDeviceName + " up");
        return session;
    }

    Result<void> address_step(std::uint64_t instance, std::uint8_t octet) {
        std::lock_guard lock(address_mutex_);
        if (configured_instance_ == instance && configured_octet_ == octet) return {};
        configured_instance_ = 0;
        if (options_.configure) {
            auto luid = adapter_luid();
            if (!luid) return std::move(luid).error();
            if (auto r = retry_setting(options_, [&] { return set_address(*luid, octet); }); !r) return r;
        }
        configured_instance_ = instance;
        configured_octet_ = octet;
        log_line("adapter address " + lan_address(octet));
        return {};
    }

    const PacketHandler sink_;
    const TunOptions options_;

    std::mutex start_mutex_;       // one first start at a time
    std::uint64_t instances_ = 0;  // under start_mutex_
    std::atomic<std::shared_ptr<Session>> started_;

    std::mutex address_mutex_;
    std::uint64_t configured_instance_ = 0;  // 0: no address set by this device yet
    std::uint8_t configured_octet_ = 0;
};

}  // namespace

std::shared_ptr<PacketDevice> make_tun_device(PacketHandler sink, TunOptions options) {
    return std::make_shared<WintunDevice>(std::move(sink), std::move(options));
}

// The adapter's reader hands over one packet at a time, so each packet is a burst of its own.
std::shared_ptr<PacketDevice> make_tun_device(BurstHandler sink, TunOptions options) {
    auto each = [sink = std::move(sink)](std::span<const std::uint8_t> packet) {
        sink.packet(packet);
        if (sink.burst_end) sink.burst_end();
    };
    return make_tun_device(PacketHandler(std::move(each)), std::move(options));
}

}  // namespace varkolin::lan
