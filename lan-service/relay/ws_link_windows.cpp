// The relay's WebSocket on Windows: WinHTTP's WebSocket API in its asynchronous mode, over the system's TLS (the
// chain checked against the Windows root store, the host name against the certificate; WinHTTP does both by
// default and nothing here turns them off). WinHTTP calls back on threads of its own: a callback only puts a note
// into one of the link's two bounded channels (one for the opening steps and receives, one for sends), which the
// link's operations await on the relay task's strand. No thread of ours, no wait inside a callback; the one lock
// (the open link's address) is held only while a note is put into its channel.
//
// Closing a link detaches it from the callbacks, cancels its channels (an operation under way ends at once) and
// closes its WinHTTP handles, which ends the connection at once: no closing handshake (the relay task drops a
// WebSocket without one, and a close frame from the relay is not answered, so nothing waits on the close limit
// here). What WinHTTP may still write into (the receive and send buffers) lives in a block that each handle keeps
// alive until WinHTTP reports that handle closing.
#include "ws_link.hpp"

#include <windows.h>
#include <winhttp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "texts.hpp"
#include "varkolin/os_error.hpp"
#include "varkolin/use_tuple.hpp"
#include "varkolin/wide_text.hpp"
#include "watchdog.hpp"

namespace varkolin::lan {

namespace {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using varkolin::use_tuple;

// WinHTTP hands a message over in pieces of at most this size.
constexpr DWORD kWsReadChunk = 16 * 1024;
// Notes one side of a link may hold: one operation is under way at a time, and a closed link's last note or two.
constexpr std::size_t kNoteCapacity = 4;
// The text of a link's operation after the link was closed.
constexpr const char* kClosed = "the WebSocket is closed";

struct Note {
    DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_…
    DWORD error = 0;   // of a REQUEST_ERROR
    DWORD bytes = 0;   // of a READ_COMPLETE
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
};
using NoteChannel = asio::experimental::concurrent_channel<void(error_code, Note)>;

// What WinHTTP's callbacks reach and what WinHTTP writes into.
// A link's channels: WinHTTP's notes, on their way to the link's operations.
struct Notes {
    explicit Notes(const asio::any_io_executor& exec) : reads(exec, kNoteCapacity), writes(exec, kNoteCapacity) {}
    NoteChannel reads;   // the opening steps' notes and the receives'
    NoteChannel writes;  // the sends'
};

// What WinHTTP's callbacks reach and what WinHTTP writes into.
struct Shared {
    std::mutex mutex;
    Notes* notes = nullptr;  // the open link's channels; none once it is closed (guarded by mutex)
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kWsReadChunk);  // a receive's piece
    std::vector<std::uint8_t> out;                                              // the frame being sent
    std::atomic<DWORD> secure_failure{0};  // why the TLS handshake failed, as WinHTTP reports it

    // Passes a note on to the open link, if there is one.
    void deliver(bool to_writes, const Note& note) {
        std::lock_guard lock(mutex);
        if (notes != nullptr) (to_writes ? notes->writes : notes->reads).try_send(error_code{}, note);
    }
};

// A handle's context value: keeps the shared block alive until WinHTTP reports the handle closing.
struct Context {
    std::shared_ptr<Shared> shared;
    bool websocket = false;
};

void CALLBACK on_status(HINTERNET, DWORD_PTR value, DWORD status, LPVOID info, DWORD length) {
    auto* context = reinterpret_cast<Context*>(value);
    if (context == nullptr) return;
    Shared& shared = *context->shared;
    Note note{status};
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            delete context;  // the handle's last callback
            return;
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            if (info != nullptr && length >= sizeof(DWORD)) shared.secure_failure = *static_cast<const DWORD*>(info);
            return;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: shared.deliver(false, note); return;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            if (info != nullptr && length >= sizeof(WINHTTP_WEB_SOCKET_STATUS)) {
                const auto* s = static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info);
                note.bytes = s->dwBytesTransferred;
                note.type = s->eBufferType;
            }
            shared.deliver(false, note);
            return;
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE: shared.deliver(true, note); return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
            note.error = result != nullptr ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
            bool send = false;
            if (context->websocket && info != nullptr && length >= sizeof(WINHTTP_WEB_SOCKET_ASYNC_RESULT))
                send = static_cast<const WINHTTP_WEB_SOCKET_ASYNC_RESULT*>(info)->Operation ==
                       WINHTTP_WEB_SOCKET_SEND_OPERATION;
            shared.deliver(send, note);
            return;
        }
        default: return;
    }
}

// Texts of the WinHTTP errors a link meets, for a winhttp.dll without its message table (wine's).
const char* known_winhttp_error(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
        case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was terminated abnormally";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
        case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "An error occurred in the secure channel support";
        case ERROR_WINHTTP_SECURE_INVALID_CA: return "The certificate authority is invalid or incorrect";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "The certificate's common name is invalid";
        default: return nullptr;
    }
}

// WinHTTP's own text for its error numbers, else the system's, with the number.
std::string winhttp_error(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                         ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) {
        const char* known = known_winhttp_error(code);
        if (known == nullptr) return os_error_text(static_cast<int>(code));
        return std::string(known) + " (winhttp error " + std::to_string(code) + ")";
    }
    std::wstring_view view(text, n);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
        view.remove_suffix(1);
    std::string message = narrow(view);
    ::LocalFree(text);
    return message + " (winhttp error " + std::to_string(code) + ")";
}

// What WinHTTP found wrong with the relay's certificate.
std::string secure_failure_text(DWORD flags) {
    struct Flag {
        DWORD bit;
        const char* text;
    };
    static constexpr Flag kFlags[] = {
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "certificate from an authority not trusted"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "certificate for another host name"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate expired or not yet valid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate revoked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "revocation check failed"},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid certificate"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "certificate not for a server"},
        {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "TLS error"},
    };
    std::string out;
    for (const auto& f : kFlags)
        if (flags & f.bit) out += (out.empty() ? "" : ", ") + std::string(f.text);
    return out;
}

class WinHttpLink final : public RelayLink {
public:
    explicit WinHttpLink(const asio::any_io_executor& exec) : notes_(exec), shared_(std::make_shared<Shared>()) {
        shared_->notes = &notes_;
    }
    ~WinHttpLink() override { close(); }
    WinHttpLink(const WinHttpLink&) = delete;
    WinHttpLink& operator=(const WinHttpLink&) = delete;

    Transport kind() const override { return Transport::Ws; }

    // Connects and upgrades; the caller's watchdog closes the link when the limit passes.
    asio::awaitable<Result<void>> open(const WsUrl& url) {
        session_ = ::WinHttpOpen(L"Varkolin", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session_ == nullptr) co_return failed();
        if (::WinHttpSetStatusCallback(session_, &on_status, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK)
            co_return failed();
        connect_ = ::WinHttpConnect(session_, widen(url.host).c_str(), url.port, 0);
        if (connect_ == nullptr) co_return failed();
        request_ = ::WinHttpOpenRequest(connect_, L"GET", widen(url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0);
        if (request_ == nullptr) co_return failed();
        if (!attach(request_, false)) co_return failed();
        // A redirect could lead a loopback ws:// elsewhere, in the clear: the relay's address is taken as given.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!::WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never)) ||
            !::WinHttpSetOption(request_, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
            co_return failed();

        if (!::WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                  request_context_))
            co_return failed();
        if (auto r = co_await step(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE); !r) co_return r;
        if (!::WinHttpReceiveResponse(request_, nullptr)) co_return failed();
        if (auto r = co_await step(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE); !r) co_return r;

        DWORD code = 0;
        DWORD size = sizeof(code);
        if (!::WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
            co_return failed();
        if (code != HTTP_STATUS_SWITCH_PROTOCOLS)
            co_return Error("ws: the relay declined the WebSocket upgrade (HTTP " + std::to_string(code) + ")");

        auto* context = new Context{shared_, true};
        socket_ = ::WinHttpWebSocketCompleteUpgrade(request_, reinterpret_cast<DWORD_PTR>(context));
        if (socket_ == nullptr) {
            delete context;
            co_return failed();
        }
        ::WinHttpCloseHandle(std::exchange(request_, nullptr));
        co_return Result<void>{};
    }

    asio::awaitable<Result<frame::Bytes>> recv() override {
        message_.clear();
        bool text = false;  // in a text message, whose pieces are passed over
        for (;;) {
            if (socket_ == nullptr) co_return Error(closed_text());
            if (const DWORD rc =
                    ::WinHttpWebSocketReceive(socket_, shared_->chunk.data(), kWsReadChunk, nullptr, nullptr);
                rc != NO_ERROR)
                co_return end_link(receive_error(rc));
            auto [ec, note] = co_await notes_.reads.async_receive(use_tuple);
            if (ec || socket_ == nullptr) co_return Error(closed_text());
            if (note.status != WINHTTP_CALLBACK_STATUS_READ_COMPLETE) co_return end_link(receive_error(note.error));
            switch (note.type) {
                case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE: co_return end_link(text::kConnectionReset);
                case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE: text = true; continue;
                case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:  // a text message's end: it carries nothing for us
                    text = false;
                    continue;
                case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE:
                case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE: break;
                default: continue;
            }
            if (text) continue;
            const std::size_t n = std::min<std::size_t>(note.bytes, kWsReadChunk);
            if (message_.size() + n > kWsMessageMax) co_return end_link("message too big");
            message_.insert(message_.end(), shared_->chunk.begin(), shared_->chunk.begin() + n);
            if (note.type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) co_return frame::Bytes(message_);
        }
    }

    asio::awaitable<Result<void>> send(asio::const_buffer head, asio::const_buffer tail) override {
        if (socket_ == nullptr) co_return Error(closed_text());
        auto& out = shared_->out;
        out.resize(head.size() + tail.size());
        if (head.size() != 0) std::memcpy(out.data(), head.data(), head.size());
        if (tail.size() != 0) std::memcpy(out.data() + head.size(), tail.data(), tail.size());
        if (const DWORD rc = ::WinHttpWebSocketSend(socket_, WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE, out.data(),
                                                    static_cast<DWORD>(out.size()));
            rc != NO_ERROR)
            co_return Error(ended_.empty() ? winhttp_error(rc) : ended_);
        auto [ec, note] = co_await notes_.writes.async_receive(use_tuple);
        if (ec || socket_ == nullptr) co_return Error(closed_text());
        if (note.status != WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE)
            co_return Error(ended_.empty() ? winhttp_error(note.error) : ended_);
        co_return Result<void>{};
    }

    // A WebSocket is not used again after an ended receive: abort closes it.
    void abort() override { close(); }

    void close() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->notes = nullptr;
        }
        notes_.reads.cancel();
        notes_.writes.cancel();
        for (HINTERNET* h : {&socket_, &request_, &connect_, &session_})
            if (*h != nullptr) ::WinHttpCloseHandle(std::exchange(*h, nullptr));
    }

private:
    // Gives the request its context value, with which its callbacks reach the shared block.
    bool attach(HINTERNET request, bool websocket) {
        auto* context = new Context{shared_, websocket};
        request_context_ = reinterpret_cast<DWORD_PTR>(context);
        if (::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &request_context_, sizeof(request_context_)))
            return true;
        delete context;
        request_context_ = 0;
        return false;
    }

    // Waits for the opening step's note.
    asio::awaitable<Result<void>> step(DWORD expected) {
        auto [ec, note] = co_await notes_.reads.async_receive(use_tuple);
        if (ec || request_ == nullptr) co_return Error("ws: " + std::string(kClosed));
        if (note.status == expected) co_return Result<void>{};
        // A refused certificate: what WinHTTP found wrong with it, when it said.
        std::string reason = "ws: " + winhttp_error(note.error);
        if (const auto why = secure_failure_text(shared_->secure_failure); !why.empty()) reason += ": " + why;
        co_return Error(std::move(reason));
    }

    Error failed() const { return Error("ws: " + winhttp_error(::GetLastError())); }

    // A receive that ends the link: closes it and keeps why, for a send it cuts short to report too (the relay's
    // close message, not the cancelled send, is what ended the link).
    Error end_link(std::string why) {
        if (ended_.empty()) ended_ = why;
        close();
        return Error(std::move(why));
    }
    std::string closed_text() const { return ended_.empty() ? std::string(kClosed) : ended_; }

    // The stream's end (the relay's side of TCP closed) reads as a reset, as a close message does.
    static std::string receive_error(DWORD code) {
        if (code == ERROR_WINHTTP_CONNECTION_ERROR) return text::kConnectionReset;
        return winhttp_error(code);
    }

    Notes notes_;
    std::shared_ptr<Shared> shared_;
    HINTERNET session_ = nullptr;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    HINTERNET socket_ = nullptr;
    DWORD_PTR request_context_ = 0;
    std::vector<std::uint8_t> message_;  // the message being received; the last one's bytes until the next receive
    std::string ended_;                  // why a receive ended the link, once one has
};

class WinHttpClient final : public WsClient {
public:
    explicit WinHttpClient(TransportSettings settings) : settings_(std::move(settings)) {}

    asio::awaitable<Result<std::unique_ptr<RelayLink>>> open(const WsUrl& url,
                                                             std::chrono::milliseconds limit) override {
        if (!settings_.roots_file.empty())
            co_return Error("ws: root certificates: a file of roots is not read here; the system's store is used");
        const auto exec = co_await asio::this_coro::executor;
        auto link = std::make_unique<WinHttpLink>(exec);
        Watchdog watchdog(exec, Clock::now() + limit, [&link] { link->close(); });
        auto opening = link->open(url);
        auto opened = co_await std::move(opening);
        watchdog.disarm();
        if (watchdog.fired()) co_return Error(text::kWsTimeout);
        if (!opened) co_return std::move(opened).error();
        co_return std::unique_ptr<RelayLink>(std::move(link));
    }

private:
    TransportSettings settings_;
};

}  // namespace

std::unique_ptr<WsClient> make_ws_client(const TransportSettings& settings) {
    return std::make_unique<WinHttpClient>(settings);
}

}  // namespace varkolin::lan
