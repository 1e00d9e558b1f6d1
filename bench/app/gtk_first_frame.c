/* The startup peer of the installer: the least a GTK 3 program does to put one window's
 * first picture on screen. One undecorated window of the given size, painted with cairo in
 * its draw handler; once that first frame has been drawn, the program writes REPORT_FILE
 * the way the installer writes its automation view (from the main loop after the frame, a
 * temporary file flushed and renamed into place) and exits.
 *
 * Usage: gtk-first-frame REPORT_FILE [WIDTH HEIGHT]
 */
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static const char* report_path;
static gboolean drawn;

static void fail(const char* what) {
    perror(what);
    exit(1);
}

/* Written as durably as the installer writes its automation view: the content is flushed to
 * disk before the rename, and the folder after it. */
static gboolean report_and_quit(gpointer unused) {
    (void)unused;
    static const char content[] = "{\"first_frame\": true}\n";
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", report_path);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(tmp);
    if (write(fd, content, sizeof content - 1) != (ssize_t)(sizeof content - 1) || fsync(fd) != 0 || close(fd) != 0)
        fail(tmp);
    if (rename(tmp, report_path) != 0) fail(report_path);
    char* folder = g_path_get_dirname(report_path);
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0 || close(dir) != 0) fail(folder);
    g_free(folder);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer unused) {
    (void)unused;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0.96, 0.97, 0.99);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.16, 0.45, 0.91);
    cairo_rectangle(cr, 0, 0, w, 48);
    cairo_rectangle(cr, 0, h - 40, w, 40);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 18);
    cairo_move_to(cr, 16, 31);
    cairo_show_text(cr, "first frame");
    if (!drawn) {
        drawn = TRUE;
        g_idle_add(report_and_quit, NULL);
    }
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: %s REPORT_FILE [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    report_path = argv[1];
    int width = argc == 4 ? atoi(argv[2]) : 640, height = argc == 4 ? atoi(argv[3]) : 480;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 640, height > 0 ? height : 480);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show(window);
    gtk_main();
    return 0;
}
