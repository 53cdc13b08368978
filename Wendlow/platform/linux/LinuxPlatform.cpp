#include "platform/linux/LinuxPlatform.h"

#include <gtk/gtk.h>

#include <clocale>

#include "platform/linux/ApplicationId.h"
#include "platform/linux/ExitProgram.h"
#include "platform/linux/desktop/DisplayLoss.h"
#include "platform/linux/webengine/RendererEnvironment.h"
#include "platform/linux/webengine/WebEngine.h"

namespace wendlow {

// The desktop id names the program (the Wayland app id and the web view's data directories,
// ~/.local/share/<id> and ~/.cache/<id>), the X11 window class and the windows' icon,
// whatever the executable is called.
LinuxPlatform::LinuxPlatform(int argc, char** argv, const char* version)
    : processes_(mainQueue_, PosixProcesses::forTheShell()),
      http_(mainQueue_),
      application_(mainQueue_, kApplicationId, version),
      toolkit_(application_) {
    // The user's locale from the start, as GTK would set it: the command line's answers are
    // written in it before GTK is initialised.
    setlocale(LC_ALL, "");
    application_.setCommandLine(argc, argv);
    // GDK's GL is chosen before GTK opens the display, once the server has started. A
    // display lost from then on, while GTK opens it included, stops the server before the
    // end (stopOnDisplayLoss).
    application_.setBeforeToolkit([this] {
        for (const auto& [name, value] : toolkitRendererWorkaroundsForThisMachine())
            environment_.setForTheShell(name, value);
        stopBeforeEndingOnDisplayLoss([this] { stopOnDisplayLoss(); });
    });
    application_.setStartup([this] { startUp(); });
    // The server's output is copied only when the command line asks for it; the pipes are
    // made once it has been read.
    processes_.copyOutputWhen([this] { return application_.commandLineChoices().serverOutput; });
    // Every stop of the server is the end of the run: nothing of the page is shown from then
    // on, and its web process ends while the server stops rather than after it. Posted: the
    // stop's own steps (its timers) come first.
    processes_.setStopHandler([this] { mainQueue_.post([this] { endWebEngine(); }); });
}

// GtkApplication has initialised GTK, with the program named by its id.
void LinuxPlatform::startUp() {
    gdk_set_program_class(kApplicationId);  // gtk_init sets it from the program name, capitalised
    gtk_window_set_default_icon_name(kApplicationId);
    // The renderer is chosen once the display is open and before WebKit starts, for the web
    // engine alone: the server's environment stays the application's own.
    for (const auto& [name, value] : rendererWorkaroundsForThisMachine()) environment_.setForTheShell(name, value);
    // Pango reads the font configuration in a thread of its own once the font map exists.
    // Made now, that reading runs while the web engine loads, instead of holding up the
    // first measurement of text (the menu bar's height) for some 30 ms.
    pango_cairo_font_map_get_default();
    toolkit_.setInspector(application_.commandLineChoices().inspector);
}

// Without a display there is no window to show the stop in, but the stop is the same, the
// guards of the servers' trees awaited, and WebKit's processes (once there are any) end as
// at every end, without WebKit (which would draw): the web process is killed here, at once,
// so that it ends while the server stops.
void LinuxPlatform::stopOnDisplayLoss() {
    webKitProcesses_.findRunning();
    webKitProcesses_.killWebProcesses();
    processes_.stopEveryChildNow();
    becomeExitProgram(1, webKitProcesses_.take(), kOwnProcessesEndMilliseconds);
}

// The web processes are held before WebKit ends them: they are WebKit's children until then.
void LinuxPlatform::endWebEngine() {
    if (WebEngine* engine = loadedWebEngine()) {
        webKitProcesses_.findRunning();
        engine->endWebProcesses();
    }
}

void LinuxPlatform::endOwnProcesses(int status) {
    endWebEngine();
    if (webKitProcesses_.empty()) return;
    // The stop is over; what is left of the servers' trees has ended with their guards.
    processes_.awaitGuards();
    std::vector<int> ending = webKitProcesses_.take();
    becomeExitProgram(status, ending, kOwnProcessesEndMilliseconds);
    awaitEnds(std::move(ending), kOwnProcessesEndMilliseconds);
}

Platform LinuxPlatform::platform() {
    return Platform{application_, mainQueue_, environment_, fileSystem_,  bundle_, processes_,
                    http_,        toolkit_,   diagnostics_, preferences_, state_,  fileManager_};
}

}  // namespace wendlow
