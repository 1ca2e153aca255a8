// The interface's URI scheme: its origin, and its files served from memory with the content security policy.
#include <string>

#include "assets.hpp"
#include "url.hpp"
#include "webview_gtk.hpp"

namespace varkolin::desktop {

// True only for a parseable URL whose scheme and host are the interface's own and which names no
// port. A null text, or the same host with an explicit port, gives false.
bool same_origin(const char* uri_text) {
    if (uri_text == nullptr) return false;
    const auto url = parse_url(uri_text);
    return url && url->scheme == kUiScheme && url->host == kUiHost && !url->port;
}

std::string page_url(std::string_view page) { return ui_origin() + std::string(page); }

void serve_interface_file(WebKitURISchemeRequest* request, const AppContext& context) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string_view> bytes;
    // Assets are looked up only for requests of the interface's own origin that carry a path. Any
    // other request stays empty and is finished below with a not-found error.
    if (same_origin(webkit_uri_scheme_request_get_uri(request)) && path != nullptr) bytes = context.assets.find(path);
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // No free function is given, so the stream reads the asset bytes in place. Those bytes must
    // outlive the response.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // The header set replaces what set_content_type would give, so the type travels in it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type",
                                std::string(content_type_for(EmbeddedAssets::resolve(path))).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", context.csp.c_str());
    // nosniff keeps WebKit to the declared type, and no-cache makes each load revalidate.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response keeps its own reference to the stream once the request is finished, so both
    // local references are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace varkolin::desktop
