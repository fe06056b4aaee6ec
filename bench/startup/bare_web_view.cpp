// The least a WebKitGTK app can do before its first screen: a GTK window of the hub's size with a
// web view in default settings that loads a tiny dark page with an orange block where the hub's
// Sign in button is. The start-up benchmark's reference.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 660);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><body style=\"margin:0;background:#0e0f12\">"
                              "<div style=\"position:absolute;left:313px;top:406px;width:274px;height:38px;"
                              "background:#ff5a2c\"></div></body>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
