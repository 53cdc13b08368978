#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wendlow {

// What the command line asks for. "--inspector" runs the application with WebKit's web
// inspector enabled; "--help" (or "-h") and "--version" are answered on the spot, without a
// window or a server; anything else, GTK's own options (--display, --gtk-debug, ...) included, is
// refused with a message and status 2, so nothing reaches gtk_init but the program name.
struct CommandLineAnswer {
    bool runApplication = false;  // no arguments, or --inspector: start as usual
    bool inspector = false;       // --inspector
    int exitStatus = 0;           // when not running
    std::string standardOutput;
    std::string standardError;
};

// `arguments` without the program name; `version` is the application's version.
CommandLineAnswer answerCommandLine(const std::vector<std::string>& arguments, std::string_view version);

}  // namespace wendlow
