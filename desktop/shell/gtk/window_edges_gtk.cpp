// The frameless window's frame: its background, and the edges that resize it with their cursors.
#include <cstdio>

#include "webview_gtk.hpp"

namespace varkolin::desktop {

// Scales each 0–255 channel to GDK's 0.0–1.0 range, e.g. 255 becomes 1.0 and 128 about 0.502.
GdkRGBA to_rgba(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

void apply_background(GtkWidget* widget, Rgba c) {
    GtkCssProvider* css = gtk_css_provider_new();
    char text[96];
    // Only red, green and blue reach the CSS, so alpha is dropped: r=16, g=32, b=255 gives
    // "#1020ff".
    std::snprintf(text, sizeof text, "* { background-color: #%02x%02x%02x; }", c.r, c.g, c.b);
    gtk_css_provider_load_from_data(css, text, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference, so the provider lives on after ours is dropped.
    g_object_unref(css);
}

// Which resize edge a point of the frame is on, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* frame, double x, double y) {
    const int w = gtk_widget_get_allocated_width(frame), h = gtk_widget_get_allocated_height(frame);
    // Each band is kResizeBorder wide: in an 800-wide frame, x below 5 is left and x from 795 up
    // is right.
    const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    // Corners are tested before sides, so a point in two bands, such as (2, 2), resizes
    // diagonally.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
    }
    // Reached only for an edge outside the eight cases above.
    return "default";
}

bool window_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A window not yet realized has no GdkWindow, so every state reads false.
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

}  // namespace varkolin::desktop
