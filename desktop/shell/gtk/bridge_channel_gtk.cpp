// The command bridge's channel on Linux: a page's call arrives as a script message with a reply, which a reply
// slot answers once, from whichever thread the command finishes on.
#include <atomic>
#include <memory>
#include <utility>

#include "bridge.hpp"
#include "webview_gtk.hpp"

namespace varkolin::desktop {
namespace {

// One call's answer back to the page; any thread may answer, the reply itself is finished on the main thread.
class ReplySlot {
public:
    ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ReplySlot() {
        if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
        if (context_ != nullptr) g_object_unref(context_);
    }
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // The answer is made in the context of the call's own message: a context of its own per answer would start
    // and tear down a JavaScript VM each time, which WebKit's allocator does not survive for long.
    static Respond responder(WebKitScriptMessageReply* reply, JSCContext* context) {
        auto slot = std::make_shared<ReplySlot>(reply, context);
        return [slot](Answer answer) {
            if (slot->answered_.exchange(true)) return;
            auto* job = new std::pair<std::shared_ptr<ReplySlot>, std::string>(slot, reply_text(std::move(answer)));
            g_main_context_invoke_full(
                nullptr, G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* j = static_cast<std::pair<std::shared_ptr<ReplySlot>, std::string>*>(data);
                    JSCValue* value = jsc_value_new_string(j->first->context_, j->second.c_str());
                    webkit_script_message_reply_return_value(j->first->reply_, value);
                    // Released here, on the main thread, whichever thread drops the slot last.
                    webkit_script_message_reply_unref(j->first->reply_);
                    j->first->reply_ = nullptr;
                    g_object_unref(value);
                    g_object_unref(j->first->context_);
                    j->first->context_ = nullptr;
                    return G_SOURCE_REMOVE;
                },
                job,
                [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<ReplySlot>, std::string>*>(data); });
        };
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

}  // namespace

Respond reply_slot(WebKitScriptMessageReply* reply, JSCContext* context) {
    return ReplySlot::responder(reply, context);
}

std::optional<std::string> page_call_text(WebKitWebView* view, JSCValue* value, const Respond& respond) {
    // Only the interface's own pages may use the bridge.
    if (!same_origin(webkit_web_view_get_uri(view))) {
        respond(Error("the command bridge answers only the interface's own pages"));
        return std::nullopt;
    }
    if (!jsc_value_is_string(value)) {
        respond(Error("a call must be a JSON text"));
        return std::nullopt;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    return message;
}

}  // namespace varkolin::desktop
