/*
 * Holds logout back by asking D-Bus services one at a time, moving to the next only when one
 * fails. request() starts the chain, askNext() sends one asynchronous call, and the answer's
 * callback either records the hold or goes on. The shared State carries the progress between
 * callbacks, and each pending call owns a reference to it, so the owner may be destroyed
 * meanwhile. lift() and the callbacks both look at what is recorded and at the lifted flag, so
 * whichever comes last releases the hold.
 */
#include "platform/linux/desktop/SessionEndInhibition.h"

#include <iterator>
#include <optional>
#include <utility>

#include "platform/GLibHandles.h"

namespace wendlow {

namespace {

struct SessionManager {
    const char* name;
    const char* path;
    const char* interface;
};

// The session managers that take Inhibit(app_id, toplevel_xid, reason, flags) -> cookie.
constexpr SessionManager kSessionManagers[] = {
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager"},
};
// A candidate index equal to this count means the session managers are exhausted and the portal is
// next.
constexpr std::size_t kSessionManagerCount = std::size(kSessionManagers);

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Both a session manager's flags and the portal's: 1 is logout.
constexpr guint32 kInhibitLogout = 1;

}  // namespace

// At most one of cookie and portalRequest is ever set, since the portal is asked only after every
// session manager has failed. `lifted` is never reset, so an object serves a single request.
struct SessionEndInhibition::State {
    GObjectPtr<GDBusConnection> connection;
    std::string applicationId;
    std::string reason;
    std::uint32_t toplevelXid = 0;
    bool requested = false;
    bool lifted = false;
    std::size_t candidate = 0;      // the service asked, or to ask next
    std::optional<guint32> cookie;  // from kSessionManagers[candidate]
    std::string portalRequest;      // the portal's request object, while it holds
};

namespace {

using State = SessionEndInhibition::State;

// What an answer's callback holds: the state outlives the object that asked.
std::shared_ptr<State>* holdFor(const std::shared_ptr<State>& state) { return new std::shared_ptr<State>(state); }

// Sends a call without a callback, so neither its reply nor its failure is seen. It consumes a
// floating `parameters`, and a service that has gone is not started again just to be told.
void forget(GDBusConnection* connection, const char* name, const char* path, const char* interface, const char* method,
            GVariant* parameters) {
    g_dbus_connection_call(connection, name, path, interface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

// The cookie means something only to the manager that issued it. `candidate` still points there,
// because it advances only on failure. Clearing the cookie makes a second call harmless.
void endCookie(State& state) {
    if (!state.cookie) return;
    const SessionManager& manager = kSessionManagers[state.candidate];
    forget(state.connection.get(), manager.name, manager.path, manager.interface, "Uninhibit",
           g_variant_new("(u)", *state.cookie));
    state.cookie.reset();
}

// The portal gives no cookie: its hold is an object on the bus, ended by calling Close on that
// object's path.
void endPortalRequest(State& state) {
    if (state.portalRequest.empty()) return;
    forget(state.connection.get(), kPortalName, state.portalRequest.c_str(), "org.freedesktop.portal.Request", "Close",
           nullptr);
    state.portalRequest.clear();
}

void askNext(const std::shared_ptr<State>& state);

// The reply, or nothing for an error (no such service, or it refused).
GLibPtr<GVariant> finishCall(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    GLibPtr<GVariant> reply = adoptGLib(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    if (error) g_error_free(error);
    return reply;
}

void onSessionManagerAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the heap-allocated reference made by holdFor(), so every return path frees it.
    std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
    State& state = **held;
    GLibPtr<GVariant> reply = finishCall(source, result);
    if (!reply) {
        // Any failure moves on: 0 (GNOME) to 1 (Xfce), then to 2, which equals the count and so
        // selects the portal. After lift() the chain stops here.
        ++state.candidate;
        if (!state.lifted) askNext(*held);
        return;
    }
    guint32 cookie = 0;
    g_variant_get(reply.get(), "(u)", &cookie);
    state.cookie = cookie;
    // lift() ran while the call was under way and found no cookie to end, so the hold just granted
    // is given back now.
    if (state.lifted) endCookie(state);
}

void onPortalAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(data));
    State& state = **held;
    GLibPtr<GVariant> reply = finishCall(source, result);
    if (!reply) return;  // nobody to ask: logout is not held back
    const char* request = nullptr;
    // "&o" borrows the path from the reply, so it must be copied into the state before the reply
    // is released.
    g_variant_get(reply.get(), "(&o)", &request);
    state.portalRequest = request;
    if (state.lifted) endPortalRequest(state);
}

// Sends one request and returns at once; the callback decides what follows. Each call gets its own
// holdFor() reference, which that callback must free.
void askNext(const std::shared_ptr<State>& state) {
    GDBusConnection* connection = state->connection.get();
    if (state->candidate < kSessionManagerCount) {
        const SessionManager& manager = kSessionManagers[state->candidate];
        // A session manager that is not running is not started for this.
        g_dbus_connection_call(connection, manager.name, manager.path, manager.interface, "Inhibit",
                               g_variant_new("(susu)", state->applicationId.c_str(), state->toplevelXid,
                                             state->reason.c_str(), kInhibitLogout),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                               onSessionManagerAnswer, holdFor(state));
        return;
    }
    // The portal names a window by its handle: "x11:" and the id in hexadecimal.
    GLibPtr<char> window = adoptGLib(state->toplevelXid ? g_strdup_printf("x11:%x", state->toplevelXid) : g_strdup(""));
    // The builder needs no clearing: g_variant_new() consumes its contents through "a{sv}" below.
    // Unlike the session managers, the portal may be started by this call.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(state->reason.c_str()));
    g_dbus_connection_call(connection, kPortalName, kPortalPath, "org.freedesktop.portal.Inhibit", "Inhibit",
                           g_variant_new("(sua{sv})", window.get(), kInhibitLogout, &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onPortalAnswer, holdFor(state));
}

}  // namespace

// Without a connection the state is still made, so every method stays callable, but request()
// returns early and requested() stays false.
SessionEndInhibition::SessionEndInhibition(GDBusConnection* connection, std::string applicationId)
    : state_(std::make_shared<State>()) {
    if (connection) state_->connection = retainObject(connection);
    state_->applicationId = std::move(applicationId);
}

SessionEndInhibition::~SessionEndInhibition() { lift(); }

void SessionEndInhibition::request(const std::string& reason, std::uint32_t toplevelXid) {
    State& state = *state_;
    if (state.requested || state.lifted || !state.connection) return;
    state.requested = true;
    // Kept in the state because later candidates are asked from callbacks, after the caller's
    // arguments may be gone.
    state.reason = reason;
    state.toplevelXid = toplevelXid;
    askNext(state_);
}

void SessionEndInhibition::lift() {
    State& state = *state_;
    if (state.lifted) return;
    // Set before anything is ended, and read by callbacks still to come. With no answer yet, both
    // calls below do nothing and the callback does the release.
    state.lifted = true;
    endCookie(state);
    endPortalRequest(state);
}

// Stays true after lift() and even when every service failed; inForce() tells whether a hold
// exists.
bool SessionEndInhibition::requested() const { return state_->requested; }

bool SessionEndInhibition::inForce() const { return state_->cookie.has_value() || !state_->portalRequest.empty(); }

}  // namespace wendlow
