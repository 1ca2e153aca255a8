// Test builds against the stand-in: the webview trusts the stand-in's certificate once it has been verified
// against the test authority. The only file that reads VARKOLIN_WEBVIEW_TEST_CA, so that builds that differ in it
// share every other object.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <varkolin/service_host.hpp>

#include "app.hpp"
#include "webview_gtk.hpp"

namespace varkolin::desktop {

#ifdef VARKOLIN_WEBVIEW_TEST_CA
namespace {

// Test builds against the stand-in: the webview's network process trusts only the system's roots, so the service's
// certificate is verified here against the test authority and, once it passes, accepted for that host. Gives the
// verified certificate (a new reference), or null when the service cannot be reached or does not pass.
GTlsCertificate* verified_test_service_certificate(std::string& host_name) {
    GError* error = nullptr;
    const std::string host(service_host());
    GSocketConnectable* address = g_network_address_parse(host.c_str(), 443, &error);
    GTlsDatabase* ca = address ? g_tls_file_database_new(VARKOLIN_WEBVIEW_TEST_CA, &error) : nullptr;
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 5);
    GSocketConnection* tcp = ca ? g_socket_client_connect(client, address, nullptr, &error) : nullptr;
    GIOStream* tls = tcp ? g_tls_client_connection_new(G_IO_STREAM(tcp), address, &error) : nullptr;
    GTlsCertificate* certificate = nullptr;
    if (tls != nullptr) {
        g_tls_connection_set_database(G_TLS_CONNECTION(tls), ca);
        if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) {
            certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
            if (certificate != nullptr) g_object_ref(certificate);
            host_name = g_network_address_get_hostname(G_NETWORK_ADDRESS(address));
        }
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }
    if (error != nullptr) g_error_free(error);
    if (tcp != nullptr) g_object_unref(tcp);
    g_object_unref(client);
    if (ca != nullptr) g_object_unref(ca);
    if (address != nullptr) g_object_unref(address);
    return certificate;
}

// Accepts `certificate` for `host` in the webview; on the main thread.
void allow_certificate(WebKitWebContext* ctx, GTlsCertificate* certificate, const std::string& host) {
    webkit_web_context_allow_tls_certificate_for_host(ctx, certificate, host.c_str());
}

}  // namespace

std::thread start_test_service_trust(WebKitWebContext* context, const std::atomic<bool>& closing) {
    // A first try before the page loads, so that a stand-in already up serves the first load. Then a watcher keeps
    // trying, every second until it passes and every 30 s after (a renewed certificate), so that a stand-in that
    // comes up later, or comes back with another certificate, is trusted for the loads after it.
    std::string host;
    GTlsCertificate* first = verified_test_service_certificate(host);
    if (first != nullptr)
        allow_certificate(context, first, host);
    else
        std::fprintf(stderr, "the page cannot reach %s yet\n", std::string(service_host()).c_str());
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    return std::thread([&closing, ctx, last = first]() mutable {
        constexpr auto slice = std::chrono::milliseconds(100);
        while (!closing) {
            const auto pause = last != nullptr ? std::chrono::seconds(30) : std::chrono::seconds(1);
            for (auto waited = std::chrono::milliseconds(0); waited < pause && !closing; waited += slice)
                std::this_thread::sleep_for(slice);
            if (closing) break;
            std::string name;
            GTlsCertificate* cert = verified_test_service_certificate(name);
            if (cert == nullptr) continue;
            if (last != nullptr && g_tls_certificate_is_same(last, cert)) {
                g_object_unref(cert);
                continue;
            }
            if (last != nullptr) g_object_unref(last);
            last = cert;
            // The job holds its own references: it may run after this thread has ended.
            std::shared_ptr<WebKitWebContext> c(WEBKIT_WEB_CONTEXT(g_object_ref(ctx)), g_object_unref);
            std::shared_ptr<GTlsCertificate> certificate(G_TLS_CERTIFICATE(g_object_ref(cert)), g_object_unref);
            post_to_main([c, certificate, name] { allow_certificate(c.get(), certificate.get(), name); });
        }
        if (last != nullptr) g_object_unref(last);
        g_object_unref(ctx);
    });
}

#else
std::thread start_test_service_trust(WebKitWebContext*, const std::atomic<bool>&) { return {}; }
#endif

}  // namespace varkolin::desktop
