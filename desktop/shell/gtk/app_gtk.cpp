// The application on Linux: a GtkApplication whose name on the session bus keeps one instance per session, a
// second start handing its arguments to the first over D-Bus, and the restart that runs the program file anew.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "app.hpp"
#include "shell.hpp"
#include "varkolin/executable_path.hpp"
#include "varkolin/os_error.hpp"

namespace varkolin::desktop {
namespace {

// The action a second start hands its arguments to the first through.
constexpr std::string_view kSecondStartAction = "second-start";

class GtkApp final : public Application {
public:
    // Takes over `app`, registered already as the first instance.
    explicit GtkApp(GtkApplication* app) : app_(app) {}
    ~GtkApp() override { g_object_unref(app_); }
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    int run(AppEvents& events, const std::vector<std::string>& args) override {
        events_ = &events;
        g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
        GSimpleAction* second_start =
            g_simple_action_new(std::string(kSecondStartAction).c_str(), G_VARIANT_TYPE_STRING_ARRAY);
        g_signal_connect(second_start, "activate", G_CALLBACK(on_second_start), this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(second_start));
        g_object_unref(second_start);
        GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
        g_signal_connect(quit_action, "activate", G_CALLBACK(on_quit_action), this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit_action));
        g_object_unref(quit_action);

        // The arguments were read already; GLib's own option parsing is given none of them.
        std::string program = args.empty() ? std::string() : args[0];
        char* argv[] = {args.empty() ? nullptr : program.data(), nullptr};
        return g_application_run(G_APPLICATION(app_), args.empty() ? 0 : 1, argv);
    }

    void quit() override { g_application_quit(G_APPLICATION(app_)); }

private:
    static void on_activate(GApplication*, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        if (self->started_) return;
        self->started_ = true;
        g_application_hold(G_APPLICATION(self->app_));
        self->events_->on_start();
    }

    // A second start's own argument list, exactly as it was given.
    static void on_second_start(GSimpleAction*, GVariant* parameter, gpointer data) {
        gsize n = 0;
        const gchar** raw = g_variant_get_strv(parameter, &n);
        std::vector<std::string> args(raw, raw + n);
        g_free(raw);
        static_cast<GtkApp*>(data)->events_->on_second_start(args);
    }

    static void on_quit_action(GSimpleAction*, GVariant*, gpointer data) {
        static_cast<GtkApp*>(data)->events_->on_quit_request();
    }

    GtkApplication* app_;
    AppEvents* events_ = nullptr;
    bool started_ = false;
};

// Builds the configuration on a thread of its own with an 8 MiB stack.
Result<AppContext> build_context_on_large_stack() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            static_cast<Job*>(data)->context = build_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error("cannot create the configuration thread: " + os_error_message(rc));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

}  // namespace

void post_to_main(std::function<void()> job) {
    using Job = std::function<void()>;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Job*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

int run_app(const std::vector<std::string>& args, RunHooks hooks) {
    // After an update replaces the program file, /proc/self/exe names the deleted old one: a restart runs the
    // file that was at this path at start-up.
    auto exe = executable_path();
    std::string program = exe ? exe->string() : (args.empty() ? std::string() : args[0]);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "failed to start Varkolin: cannot open the display\n");
        std::abort();
    }
    // Registering finds a running instance; without a session bus there is no single instance to keep, so the
    // program cannot start.
    GtkApplication* app = gtk_application_new(std::string(kAppIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::fprintf(stderr, "failed to start Varkolin: %s\n", error->message);
        g_error_free(error);
        std::abort();
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        // A second start hands its raw argument list to the first and ends, building nothing.
        std::vector<const char*> raw;
        for (const auto& a : args) raw.push_back(a.c_str());
        g_action_group_activate_action(G_ACTION_GROUP(app), std::string(kSecondStartAction).c_str(),
                                       g_variant_new_strv(raw.data(), static_cast<gssize>(raw.size())));
        // Running it with no arguments sends the call, then a plain activation the first instance ignores.
        const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
        g_object_unref(app);
        return status;
    }

    auto context = build_context_on_large_stack();
    if (!context) {
        std::fprintf(stderr, "failed to start Varkolin: %s\n", context.error().full().c_str());
        std::abort();
    }
    int status = 0;
    bool restart = false;
    {
        Shell shell(std::move(*context), args, std::make_unique<GtkApp>(app));
        shell.hooks_ = std::move(hooks);
        status = shell.run();
        restart = shell.restart_;
    }
    if (restart) {
        // The new process takes over the single-instance name once this one's bus connection is gone; it starts
        // plain, without this start's arguments.
        char* argv[] = {program.data(), nullptr};
        execv(program.c_str(), argv);
        std::fprintf(stderr, "cannot restart Varkolin: %s\n", os_error_message(errno).c_str());
        return 1;
    }
    return status;
}

}  // namespace varkolin::desktop
