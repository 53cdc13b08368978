#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace wendlow {

// Asks the desktop to hold logout back until the application has ended, without ever
// waiting for the answer: the stop of the server asks, on the main thread, and a session
// manager that answers late or never must not hold that thread (GTK's own
// gtk_application_inhibit waits for the answer, with no time limit). The same services as
// GTK's, in the same order: GNOME's session manager, Xfce's, then the desktop portal's
// Inhibit; the first that answers holds the inhibition.
//
// All calls go through the application's own bus connection, on the thread-default main
// context of the caller; the answers arrive there. lift() ends the inhibition, even one
// whose answer is still on its way: it is ended when the answer comes. A session manager
// also drops the inhibitions of a client that leaves the bus.
class SessionEndInhibition {
public:
    // `connection`: the application's bus connection (nothing: no bus, nothing is asked).
    SessionEndInhibition(GDBusConnection* connection, std::string applicationId);
    ~SessionEndInhibition();  // lifts it
    SessionEndInhibition(const SessionEndInhibition&) = delete;
    SessionEndInhibition& operator=(const SessionEndInhibition&) = delete;

    // Asks once; later calls, and calls after lift(), do nothing. `toplevelXid`: the X11
    // window the session manager (or the portal) names in its dialog (0: none).
    void request(const std::string& reason, std::uint32_t toplevelXid);
    void lift();

    bool requested() const;
    // A service has answered and holds the inhibition now.
    bool inForce() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace wendlow
