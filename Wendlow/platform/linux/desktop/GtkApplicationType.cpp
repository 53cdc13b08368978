/*
 * Subclasses GtkApplication to take over two of its class methods: the local command line is
 * handed to readCommandLine, and startup wraps the parent's own startup in the callbacks of
 * StartupSteps. makeApplication creates the instance and leaves a borrowed pointer to the steps in
 * it, which startup reads back once the application runs.
 */
#include "platform/linux/desktop/GtkApplicationType.h"

#include "platform/linux/desktop/GtkCommandLine.h"

namespace wendlow {
namespace {

struct WendlowApplication {
    GtkApplication parent;
    StartupSteps* steps;
};
struct WendlowApplicationClass {
    GtkApplicationClass parent;
};

G_DEFINE_TYPE(WendlowApplication, wendlow_application, GTK_TYPE_APPLICATION)

void wendlow_application_init(WendlowApplication* self) { self->steps = nullptr; }

// Peeks GApplication's class rather than the parent's, which skips the GTK option group that
// GtkApplication's own method adds. The class is loaded because a derived instance exists by then.
GApplicationClass* applicationClass() { return G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION)); }

gboolean localCommandLine(GApplication* application, gchar*** arguments, int* exitStatus) {
    return readCommandLine(application, applicationClass()->local_command_line, arguments, exitStatus);
}

void startup(GApplication* application) {
    StartupSteps* steps = reinterpret_cast<WendlowApplication*>(application)->steps;
    if (steps && steps->beforeToolkit) steps->beforeToolkit();
    // Checked before chaining up, since GtkApplication's startup aborts the process when the
    // display cannot be opened.
    if (!gtk_init_check(nullptr, nullptr)) {
        if (steps && steps->withoutToolkit) steps->withoutToolkit();
        g_error("the application started without a toolkit and went on");  // withoutToolkit does not return
    }
    G_APPLICATION_CLASS(wendlow_application_parent_class)->startup(application);
    if (steps && steps->afterToolkit) steps->afterToolkit();
}

void wendlow_application_class_init(WendlowApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->local_command_line = localCommandLine;
    G_APPLICATION_CLASS(klass)->startup = startup;
}

}  // namespace

GtkApplication* makeApplication(const char* applicationId, GApplicationFlags flags, StartupSteps& steps) {
    auto* application = static_cast<WendlowApplication*>(
        g_object_new(wendlow_application_get_type(), "application-id", applicationId, "flags", flags, nullptr));
    // Null from init until here, which startup tolerates.
    application->steps = &steps;
    return GTK_APPLICATION(application);
}

}  // namespace wendlow
