// A page's confirm(): a modal right-to-left dialog of its window with the interface's own button texts.
#include <string>

#include "webview_gtk.hpp"
#include "windows_gtk.hpp"

namespace varkolin::desktop {
namespace {

// Sets `direction` on `widget` and everything inside it (a widget's own direction is not passed down).
void set_direction_deep(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                set_direction_deep(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
}

// A page's confirm() waiting for the player's answer. WebKit holds the page until the dialog is answered, so
// every way the GTK dialog ends (a button, Escape, its window destroyed) answers it exactly once.
struct PendingConfirm {
    WebKitScriptDialog* dialog;
    bool answered = false;

    void answer(bool confirmed) {
        if (answered) return;
        answered = true;
        webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
        webkit_script_dialog_close(dialog);
    }
};

}  // namespace

// confirm() gets a modal right-to-left dialog of the window with the interface's own button texts. Alerts,
// prompts and the leave-page question keep WebKit's own dialog, which it draws inside the webview and so works
// in a window without decorations.
gboolean show_confirm_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    // The message is the page's own text: shown as plain text, never read as markup.
    GtkWidget* box =
        gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
    gtk_dialog_add_buttons(GTK_DIALOG(box), kConfirmCancelText, GTK_RESPONSE_CANCEL, kConfirmOkText, GTK_RESPONSE_OK,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), std::string(kProductName).c_str());
    set_direction_deep(box, GTK_TEXT_DIR_RTL);
    auto* pending = new PendingConfirm{webkit_script_dialog_ref(dialog)};
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                         static_cast<PendingConfirm*>(p)->answer(response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    // Closed any other way (its window destroyed with it): the page hears "no".
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* confirm = static_cast<PendingConfirm*>(p);
                         confirm->answer(false);
                         webkit_script_dialog_unref(confirm->dialog);
                         delete confirm;
                     }),
                     pending);
    gtk_widget_show(box);
    return TRUE;
}

}  // namespace varkolin::desktop
