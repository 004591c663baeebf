#pragma once
// WebKit's and GTK's inspectors stay shut. Whoever can start the program
// under the shop's account would otherwise run script in the page through
// them, and through the page reach the database.

namespace quenby::shell {

// Before GTK and WebKit start: the variables that open their inspectors
// (WebKit's remote inspector, plain and over HTTP; GTK_DEBUG, whose
// "interactive" opens GTK's) leave the environment, so neither library nor
// any page process sees them. `keep_driver_server`: the test build that
// WebKitWebDriver drives keeps the remote inspector the driver talks to.
void shut_inspector_variables(bool keep_driver_server);

// Once GTK has started: its inspector's keys (Ctrl+Shift+I and D, which a
// person's GSettings or a key-binding style sheet can turn on) open nothing
// in any window GTK makes.
void shut_gtk_inspector_keys();

}  // namespace quenby::shell
