/* The smallest program of the same libraries as the application: one window with one web
 * view, which loads a page that makes the waiting page's first request. The start-up timing
 * script measures the application against it, in two forms: the page given inline, and the
 * page served through a custom scheme at an address of the same kind as the application's
 * built-in pages (registered as secure and CORS-enabled, answered on the main thread).
 *
 * Usage: bare-webview [--scheme] <service origin>, for example http://127.0.0.1:18707 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"background:#0c0c0c\"><script>"
    "fetch(%s + \"/manifest.webmanifest\", {mode: \"no-cors\", cache: \"no-store\"});"
    "</script></body></html>";

static const char kScheme[] = "bare";
static const char kSchemePage[] = "bare://bare.localhost/index.html";

static char* page_html = NULL;

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  if (strcmp(webkit_uri_scheme_request_get_path(request), "/index.html") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = strlen(page_html);
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(page_html), size, g_free);
  webkit_uri_scheme_request_finish(request, stream, size, "text/html");
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  const gboolean scheme = argc == 3 && strcmp(argv[1], "--scheme") == 0;
  if (argc != 2 && !scheme) {
    g_printerr("usage: %s [--scheme] <service origin>\n", argv[0]);
    return 2;
  }
  const char* service = argv[argc - 1];
  gtk_init(&argc, &argv);

  /* The origin goes into the page as a JavaScript string literal. */
  GString* origin = g_string_new("\"");
  for (const char* c = service; *c; ++c) {
    if (*c == '"' || *c == '\\') g_string_append_c(origin, '\\');
    if ((unsigned char)*c >= 0x20) g_string_append_c(origin, *c);
  }
  g_string_append_c(origin, '"');
  page_html = g_strdup_printf(kPage, origin->str);
  g_string_free(origin, TRUE);

  if (scheme) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  if (scheme) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kSchemePage);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page_html, NULL);
  }

  gtk_main();
  g_free(page_html);
  return 0;
}
