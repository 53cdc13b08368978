/*
 * Turns the argument list into a CommandLineAnswer and does nothing else: text and status are
 * filled in for the caller, who prints or exits. The first argument picks the case, and a second
 * one is always refused. Refusals are built by one helper, so message, hint and status stay alike.
 */
#include "app/CommandLine.h"

namespace wendlow {
namespace {

constexpr int kUsageErrorStatus = 2;

constexpr std::string_view kHelp =
    "Usage: wendlow [--inspector | --help | --version]\n"
    "\n"
    "TESKAR DUDIV, the sound-effects library manager, in its own window.\n"
    "Starts the local library server (tallowby.server), checks that it is the one it\n"
    "started, shows its page, and stops the server again when the window quits.\n"
    "\n"
    "Options:\n"
    "      --inspector  enable WebKit's web inspector in the page (Inspect Element in\n"
    "                   its context menu, Ctrl+Shift+I), for the server's developers\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "No other arguments are taken, GTK's own options included.\n"
    "\n"
    "Environment:\n"
    "  TALLOWBY_SOURCE  directory that holds tallowby/server.py\n"
    "                   (default: the installed copy, or the one found upward from the program)\n"
    "  TALLOWBY_PYTHON  Python interpreter, a name on PATH or a path (default: python3)\n";

// Leaves runApplication false and standardOutput empty. The reason lands between prefix and hint:
// for "--foo" the first line reads "wendlow: unrecognised argument '--foo'".
CommandLineAnswer refused(std::string_view reason) {
    CommandLineAnswer answer;
    answer.exitStatus = kUsageErrorStatus;
    answer.standardError = "wendlow: ";
    answer.standardError += reason;
    answer.standardError += "\nTry 'wendlow --help' for more information.\n";
    return answer;
}

}  // namespace

CommandLineAnswer answerCommandLine(const std::vector<std::string>& arguments, std::string_view version) {
    // Has to come before front(), which is undefined on an empty vector.
    if (arguments.empty()) {
        CommandLineAnswer answer;
        answer.runApplication = true;
        return answer;
    }
    const std::string& first = arguments.front();
    if (first == "--inspector") {
        // Even "--inspector --help" is refused, naming "--help", rather than answered with the
        // help text.
        if (arguments.size() > 1) return refused("unexpected argument '" + arguments[1] + "' after '" + first + "'");
        CommandLineAnswer answer;
        answer.runApplication = true;
        answer.inspector = true;
        return answer;
    }
    const bool help = first == "--help" || first == "-h";
    const bool showVersion = first == "--version";
    // Tested before the count, so "--foo --help" is reported as unrecognised "--foo", not as an
    // unexpected "--help".
    if (!help && !showVersion) return refused("unrecognised argument '" + first + "'");
    if (arguments.size() > 1) return refused("unexpected argument '" + arguments[1] + "' after '" + first + "'");

    // From here runApplication stays false and exitStatus stays 0.
    CommandLineAnswer answer;
    if (help) {
        answer.standardOutput = kHelp;
    } else {
        answer.standardOutput = "wendlow ";
        answer.standardOutput += version;
        answer.standardOutput += "\n";
    }
    return answer;
}

}  // namespace wendlow
