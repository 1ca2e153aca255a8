// The tray icon through libayatana-appindicator, and a watch on the session bus for the StatusNotifier host that
// shows it.
#include <filesystem>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "config.hpp"
#include "tray.hpp"

namespace varkolin::desktop {
namespace {

class IndicatorTray final : public Tray {
public:
    IndicatorTray(AppIndicator* indicator, TrayActions actions) : indicator_(indicator), actions_(std::move(actions)) {
        watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                  on_host, on_host_gone, this, nullptr);
    }
    ~IndicatorTray() override {
        if (watch_ != 0) g_bus_unwatch_name(watch_);
        g_object_unref(indicator_);
    }
    IndicatorTray(const IndicatorTray&) = delete;
    IndicatorTray& operator=(const IndicatorTray&) = delete;

    bool host_present() const override { return host_; }

    static void on_open(GtkMenuItem*, gpointer data) { static_cast<IndicatorTray*>(data)->actions_.open(); }
    static void on_quit(GtkMenuItem*, gpointer data) { static_cast<IndicatorTray*>(data)->actions_.quit(); }

private:
    static void on_host(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        static_cast<IndicatorTray*>(data)->set_host(owner != nullptr);
    }
    static void on_host_gone(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<IndicatorTray*>(data)->set_host(false);
    }
    void set_host(bool present) {
        if (present == host_) return;
        host_ = present;
        if (actions_.host_changed) actions_.host_changed(present);
    }

    AppIndicator* indicator_;
    TrayActions actions_;
    bool host_ = false;
    guint watch_ = 0;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(const std::optional<std::string>& icon_file, TrayActions actions) {
    // Indicator hosts draw icons from files or theme names, and no theme has this one: without an icon file only
    // the theme name can stand in.
    const std::filesystem::path icon = icon_file ? std::filesystem::path(*icon_file) : std::filesystem::path();
    const std::string id(kAppIdentifier);
    if (icon_file) {
        // Without an indicator host the library falls back to a GTK status icon and then, on every icon or status
        // change, looks for the icon folder in the default icon theme's search path with a loop that reads past
        // the end of that list unless it finds the folder. Placed first, the folder is found at once; GTK's own
        // lookups only gain our icon.
        gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), icon.parent_path().c_str());
    }
    AppIndicator* indicator =
        icon_file ? app_indicator_new_with_path(id.c_str(), icon.stem().c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon.parent_path().c_str())
                  : app_indicator_new(id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Error("the tray icon could not be made");
    auto tray = std::make_unique<IndicatorTray>(indicator, std::move(actions));
    app_indicator_set_title(indicator, "Varkolin");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("باز کردن Varkolin");
    GtkWidget* quit_item = gtk_menu_item_new_with_label("خروج");
    g_signal_connect(open, "activate", G_CALLBACK(IndicatorTray::on_open), tray.get());
    g_signal_connect(quit_item, "activate", G_CALLBACK(IndicatorTray::on_quit), tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // Indicator hosts keep the primary click for the menu; the secondary (middle) click opens the window.
    app_indicator_set_secondary_activate_target(indicator, open);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace varkolin::desktop
