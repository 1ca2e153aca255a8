// Leaks on purpose, the way our code could inside the desktop's main loop: a GLib string and a C++ object from a
// main-loop callback, and an object from a GObject signal handler. Run in the sanitizer build with the stage's leak
// suppressions, LeakSanitizer must still report all three: a suppression that matched GLib's own frames would hide
// every leak of ours made under the main loop.
#include <gio/gio.h>

namespace {

// Each kept in a volatile so the compiler cannot drop the allocation.
void* volatile kept = nullptr;

void leak_from_signal_handler(GSimpleAction*, GVariant*, gpointer) { kept = new int[8]; }  // 32 bytes

gboolean leak_from_main_loop(gpointer loop) {
    kept = new int[4];          // 16 bytes
    kept = g_strdup("canary");  // 7 bytes
    kept = nullptr;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    GSimpleAction* action = g_simple_action_new("leak", nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(leak_from_signal_handler), nullptr);
    g_action_activate(G_ACTION(action), nullptr);
    kept = nullptr;
    g_object_unref(action);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(leak_from_main_loop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
