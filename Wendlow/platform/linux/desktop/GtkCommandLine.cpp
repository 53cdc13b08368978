#include "platform/linux/desktop/GtkCommandLine.h"

#include <string>

#include "platform/GLibHandles.h"

namespace wendlow {
namespace {

constexpr int kUsageErrorStatus = 2;

constexpr const char* kSummary =
    "TESKAR DUDIV, the sound-effects library manager, in its own window.\n"
    "Starts the local library server (tallowby.server), checks that it is the one it\n"
    "started, shows its page, and stops the server again when the window quits.";

constexpr const char* kDescription =
    "Environment:\n"
    "  TALLOWBY_SOURCE            directory that holds tallowby/server.py\n"
    "                             (default: the installed copy, or the one found upward\n"
    "                             from the program)\n"
    "  TALLOWBY_PYTHON            Python interpreter, a name on PATH or a path\n"
    "                             (default: python3)\n";

// The state of one application's command line, kept on the application object.
struct CommandLineState {
    CommandLineChoices* choices = nullptr;
    const std::string* version = nullptr;
    const char* programName = nullptr;
    gboolean showVersion = FALSE;
    gboolean inspector = FALSE;
    char** remaining = nullptr;
    // What GLib printed on standard error while the arguments were parsed: the reason of a
    // refusal, which is said again in the program's own form.
    std::string parseMessages;
    bool parsed = false;
};

CommandLineState* parsing = nullptr;  // while an application parses its arguments

void collectParseMessage(const char* text) {
    if (parsing) parsing->parseMessages += text;
}

void refuse(const std::string& reason) {
    std::string text = "wendlow: " + reason + "\nTry 'wendlow --help' for more information.\n";
    g_printerr("%s", text.c_str());
}

CommandLineState& stateOf(GApplication* application) {
    return *static_cast<CommandLineState*>(g_object_get_data(G_OBJECT(application), "wendlow-command-line"));
}

// After the options are parsed: answer what ends the run here, or go on (-1).
gint handleLocalOptions(GApplication* application, GVariantDict*, gpointer) {
    CommandLineState& state = stateOf(application);
    state.parsed = true;
    parsing = nullptr;
    g_set_printerr_handler(nullptr);
    if (state.remaining && state.remaining[0]) {
        refuse(std::string("unexpected argument '") + state.remaining[0] + "'");
        return kUsageErrorStatus;
    }
    if (state.showVersion) {
        g_print("wendlow %s\n", state.version->c_str());
        return 0;
    }
    state.choices->inspector = state.inspector;
    // The desktop id names the program from here on: the display, opened at start-up, takes
    // the Wayland app id and the X11 window class from it.
    g_set_prgname(state.programName);
    return -1;
}

struct WendlowApplication {
    GtkApplication parent;
};
struct WendlowApplicationClass {
    GtkApplicationClass parent;
};

G_DEFINE_TYPE(WendlowApplication, wendlow_application, GTK_TYPE_APPLICATION)

void wendlow_application_init(WendlowApplication*) {}

// GApplication's own local command line, without the GTK option group that GtkApplication
// adds first: the program takes no GTK options. A parse error is said again as the
// program's refusal, with the status of a usage error.
gboolean localCommandLine(GApplication* application, gchar*** arguments, int* exitStatus) {
    CommandLineState& state = stateOf(application);
    parsing = &state;
    g_set_printerr_handler(collectParseMessage);
    auto* base = G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION));
    gboolean handled = base->local_command_line(application, arguments, exitStatus);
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

void wendlow_application_class_init(WendlowApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->local_command_line = localCommandLine;
}

void deleteState(gpointer data) {
    auto* state = static_cast<CommandLineState*>(data);
    g_strfreev(state->remaining);
    if (parsing == state) parsing = nullptr;
    delete state;
}

}  // namespace

GtkApplication* makeCommandLineApplication(const char* applicationId, GApplicationFlags flags,
                                           const std::string& version, const char* programName,
                                           CommandLineChoices& choices) {
    auto* application = static_cast<GtkApplication*>(
        g_object_new(wendlow_application_get_type(), "application-id", applicationId, "flags", flags, nullptr));
    auto* state = new CommandLineState;
    state->choices = &choices;
    state->version = &version;
    state->programName = programName;
    g_object_set_data_full(G_OBJECT(application), "wendlow-command-line", state, deleteState);

    const GOptionEntry entries[] = {
        {"inspector", 0, 0, G_OPTION_ARG_NONE, &state->inspector,
         "Enable WebKit's web inspector in the page (Ctrl+Shift+I)", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &state->showVersion, "Show the version and exit", nullptr},
        {G_OPTION_REMAINING, 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME_ARRAY, &state->remaining, nullptr, nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GApplication* gApplication = G_APPLICATION(application);
    g_application_add_main_option_entries(gApplication, entries);
    g_application_set_option_context_summary(gApplication, kSummary);
    g_application_set_option_context_description(gApplication, kDescription);
    g_signal_connect(application, "handle-local-options", G_CALLBACK(handleLocalOptions), nullptr);
    return application;
}

}  // namespace wendlow
