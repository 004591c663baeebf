#pragma once
// The GTK and WebKit signal handlers of the shell's web context and
// windows: serving our scheme, the page's calls, navigation, printing, a
// page whose process ended, closing and destroying. They run on the GTK
// main thread and reach only the window and its services.
#include <webkit2/webkit2.h>

#include "shell/windows.h"

namespace quenby::shell {

// Serves the embedded page from our scheme, under its policy.
void register_scheme(WebKitWebContext* context, WindowServices& services);

// Connects the handlers of `w`, whose window, view and content manager are
// made and whose page is not yet loading.
void connect_window(Window& w);

}  // namespace quenby::shell
