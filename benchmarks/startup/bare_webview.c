/* The smallest program of the same libraries as the application: one window with one web
 * view, which loads a page that makes the waiting page's first request. The start-up timing
 * script measures the application against it.
 *
 * Usage: bare-webview <service origin>, for example http://127.0.0.1:18707 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"background:#0c0c0c\"><script>"
    "fetch(%s + \"/manifest.webmanifest\", {mode: \"no-cors\", cache: \"no-store\"});"
    "</script></body></html>";

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s <service origin>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);

  /* The origin goes into the page as a JavaScript string literal. */
  GString* origin = g_string_new("\"");
  for (const char* c = argv[1]; *c; ++c) {
    if (*c == '"' || *c == '\\') g_string_append_c(origin, '\\');
    if ((unsigned char)*c >= 0x20) g_string_append_c(origin, *c);
  }
  g_string_append_c(origin, '"');
  char* html = g_strdup_printf(kPage, origin->str);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html, NULL);
  g_free(html);
  g_string_free(origin, TRUE);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
