#pragma once

namespace wendlow {

class GtkMainWindow;

// What a main window tells the application that owns it: that it exists, that it goes, and
// that the user closed it. GtkApp is the host; the window knows nothing else of it.
class GtkMainWindowHost {
public:
    virtual ~GtkMainWindowHost() = default;
    virtual void attachMainWindow(GtkMainWindow& window) = 0;
    virtual void detachMainWindow(GtkMainWindow& window) = 0;
    // A window was destroyed; when it was the main one, the application terminates if the
    // delegate wants it so.
    virtual void windowDidClose(GtkMainWindow& window) = 0;
};

}  // namespace wendlow
