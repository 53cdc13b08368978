#include "platform/linux/desktop/GtkCommandLine.h"

#include <string>

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

// Shared by leftover arguments and parse errors, so a script sees one status for both.
constexpr int kUsageErrorStatus = 2;

constexpr const char* kSummary =
    "TESKAR DUDIV, the sound-effects library manager, in its own window.\n"
    "Starts the local library server (tallowby.server), checks that it is the one it\n"
    "started, shows its page, and stops the server again when the window quits.";

// Printed below the option list in the help, while kSummary stands above it.
constexpr const char* kDescription =
    "Environment:\n"
    "  TALLOWBY_SOURCE            directory that holds tallowby/server.py\n"
    "                             (default: the installed copy, or the one found upward\n"
    "                             from the program)\n"
    "  TALLOWBY_PYTHON            Python interpreter, a name on PATH or a path\n"
    "                             (default: python3)\n"
    "  WENDLOW_WEB_EXTENSION_DIR  directory from which WebKit's web processes load the\n"
    "                             page's bridge extension, for testing a build (default:\n"
    "                             the program's own webextension/ folder)\n";

// The state of one application's command line, kept on the application object.
struct CommandLineState {
    CommandLineChoices* choices = nullptr;
    const std::string* version = nullptr;
    const char* programName = nullptr;
    gboolean showVersion = FALSE;
    gboolean inspector = FALSE;
    gboolean serverOutput = FALSE;
    // What GLib printed on standard error while the arguments were parsed: the reason of a
    // refusal, which is said again in the program's own form.
    std::string parseMessages;
    // Set once handleLocalOptions has run. Still false after the base method returns, it means
    // that parsing itself ended the run.
    bool parsed = false;
};

// A global because GLib's printerr handler takes no user data. It must not outlast the state it
// points to, and is reset on each path that ends the parse.
CommandLineState* parsing = nullptr;  // while an application parses its arguments

void collectParseMessage(const char* text) {
    if (parsing) parsing->parseMessages += text;
}

// Goes through g_printerr itself, so the collecting handler must be removed first; otherwise the
// refusal would land in parseMessages and not be seen.
void refuse(const std::string& reason) {
    std::string text = "wendlow: " + reason + "\nTry 'wendlow --help' for more information.\n";
    g_printerr("%s", text.c_str());
}

// Dereferences the attached data unchecked: addCommandLine must have been called on this
// application.
CommandLineState& stateOf(GApplication* application) {
    return *static_cast<CommandLineState*>(g_object_get_data(G_OBJECT(application), "wendlow-command-line"));
}

// After the options are parsed: answer what ends the run here, or go on (-1).
gint handleLocalOptions(GApplication* application, GVariantDict*, gpointer) {
    CommandLineState& state = stateOf(application);
    state.parsed = true;
    parsing = nullptr;
    g_set_printerr_handler(nullptr);
    if (state.showVersion) {
        g_print("wendlow %s\n", state.version->c_str());
        return 0;
    }
    state.choices->inspector = state.inspector;
    state.choices->serverOutput = state.serverOutput;
    // The desktop id names the program from here on: the display, opened at start-up, takes
    // the Wayland app id and the X11 window class from it.
    g_set_prgname(state.programName);
    return -1;
}

void deleteState(gpointer data) {
    auto* state = static_cast<CommandLineState*>(data);
    if (parsing == state) parsing = nullptr;
    delete state;
}

}  // namespace

void addCommandLine(GApplication* application, const std::string& version, const char* programName,
                    CommandLineChoices& choices) {
    auto* state = new CommandLineState;
    state->choices = &choices;
    state->version = &version;
    state->programName = programName;
    g_object_set_data_full(G_OBJECT(application), "wendlow-command-line", state, deleteState);

    const GOptionEntry entries[] = {
        {"inspector", 0, 0, G_OPTION_ARG_NONE, &state->inspector,
         "Enable WebKit's web inspector in the page (Ctrl+Shift+I)", nullptr},
        {"server-output", 0, 0, G_OPTION_ARG_NONE, &state->serverOutput,
         "Copy the server's output to standard error, each line behind \"tallowby: \"", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &state->showVersion, "Show the version and exit", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    g_application_add_main_option_entries(application, entries);
    g_application_set_option_context_parameter_string(application, "[FILE…]");
    g_application_set_option_context_summary(application, kSummary);
    g_application_set_option_context_description(application, kDescription);
    g_signal_connect(application, "handle-local-options", G_CALLBACK(handleLocalOptions), nullptr);
}

gboolean readCommandLine(GApplication* application, gboolean (*base)(GApplication*, gchar***, int*), gchar*** arguments,
                         int* exitStatus) {
    CommandLineState& state = stateOf(application);
    // The files left after the options are GApplication's to open; an empty name names none.
    for (gchar** argument = *arguments + (**arguments ? 1 : 0); *argument; ++argument) {
        if (**argument) continue;
        refuse("an empty file name");
        *exitStatus = kUsageErrorStatus;
        return TRUE;
    }
    parsing = &state;
    g_set_printerr_handler(collectParseMessage);
    gboolean handled = base(application, arguments, exitStatus);
    if (!state.parsed) {
        parsing = nullptr;
        g_set_printerr_handler(nullptr);
        std::string reason = state.parseMessages;
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        if (handled && *exitStatus != 0) {
            refuse(reason.empty() ? std::string("the command line cannot be read") : reason);
            *exitStatus = kUsageErrorStatus;
        } else if (!state.parseMessages.empty()) {
            g_printerr("%s", state.parseMessages.c_str());
        }
    }
    return handled;
}

}  // namespace wendlow
