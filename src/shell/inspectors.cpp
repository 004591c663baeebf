#include "shell/inspectors.h"

#include <gtk/gtk.h>

namespace quenby::shell {

namespace {

// Stands in for GtkWindow's own handler of "enable-debugging", which opens
// the inspector: nothing happens, and the key goes on to the page.
gboolean open_no_inspector(GtkWindow*, gboolean) { return FALSE; }

}  // namespace

void shut_inspector_variables(bool keep_driver_server) {
  if (!keep_driver_server) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  g_unsetenv("GTK_DEBUG");
}

void shut_gtk_inspector_keys() {
  // The signal exists once the class is made; every window, GTK's dialogs
  // too, is a GtkWindow and so takes this handler instead.
  gpointer window_class = g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_override_class_handler("enable-debugging", GTK_TYPE_WINDOW, G_CALLBACK(open_no_inspector));
  g_type_class_unref(window_class);
}

}  // namespace quenby::shell
