#pragma once

#include <gtk/gtk.h>

#include <string>

namespace wendlow {

// What the command line chose for this run.
struct CommandLineChoices {
    bool inspector = false;     // --inspector: WebKit's web inspector in the page
    bool serverOutput = false;  // --server-output: the server's output on standard error
};

// The program's command line, read by GApplication while it runs (its local command line):
//   --inspector      runs with WebKit's web inspector enabled;
//   --server-output  copies the server's output to standard error, each line marked (a
//                    diagnostic: by default the server's output is shown nowhere);
//   --version        answered with "wendlow <version>" and status 0;
//   -h, --help, --help-all, --help-gapplication
//                    GApplication's own help, with status 0;
//   FILE...          files and folders to open, handed to GApplication (an empty name is
//                    refused);
// any other option, GTK's own (--display, --gtk-debug, ...) included, is refused with a
// message on standard error ("wendlow: ...", then where to find help) and status 2, before
// the application registers, so a refused launch reaches neither the session bus nor the
// display. The answers come before GTK opens the display, so they need
// none. Until the application is registered, the program name is the executable's (the
// help's "Usage:" line says "wendlow"); from then on it is `programName`.
//
// Gives `application` these options. `choices` and the strings must outlive it.
void addCommandLine(GApplication* application, const std::string& version, const char* programName,
                    CommandLineChoices& choices);

// The application's local command line (its class's local_command_line): GApplication's own,
// `base`, without the GTK option group that GtkApplication would add, with a parse error said
// again as the program's refusal.
gboolean readCommandLine(GApplication* application, gboolean (*base)(GApplication*, gchar***, int*), gchar*** arguments,
                         int* exitStatus);

}  // namespace wendlow
