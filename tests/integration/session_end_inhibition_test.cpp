// Holding logout back while the server stops: asked of the session manager (or the desktop
// portal) on a private bus, without ever waiting on the main thread for the answer.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration_support.h"
#include "platform/GLibHandles.h"
#include "platform/linux/desktop/SessionEndInhibition.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;

// Drives a SessionEndInhibition against fake services on a private bus and compares the calls they
// receive. The application and FakeDesktop have separate connections, so requests really cross the
// bus. A test starts one service, calls request() and then runs the main loop, which delivers
// calls to onCall and answers to the inhibition. FakeDesktop writes each call down as a line of
// text, and the grant it returns, a number or an object path, must come back when the inhibition
// ends. This XML tells GDBus which methods and argument types to accept.
constexpr const char* kDesktopInterfaces = R"(
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)";

constexpr const char* kPortalRequest = "/org/freedesktop/portal/desktop/request/1_1/wendlow";

// A session manager and a portal on the private bus, as far as inhibiting goes: every call
// is written down; an Inhibit may be held unanswered until answerHeld().
class FakeDesktop {
public:
    explicit FakeDesktop(const std::string& address)
        : connection_(connect(address)), interfaces_(g_dbus_node_info_new_for_xml(kDesktopInterfaces, nullptr)) {}
    // Objects are unregistered first, so no call can reach a half-destroyed object. An invocation
    // must be answered to be released, so one still held gets a reply with 0.
    ~FakeDesktop() {
        for (guint id : registrations_) g_dbus_connection_unregister_object(connection_.get(), id);
        if (held_) g_dbus_method_invocation_return_value(held_, g_variant_new("(u)", 0u));
        g_dbus_node_info_unref(interfaces_);
    }

    void runSessionManager() {
        own("org.gnome.SessionManager");
        serve("/org/gnome/SessionManager", "org.gnome.SessionManager");
    }
    void runPortal() {
        own("org.freedesktop.portal.Desktop");
        serve("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit");
        serve(kPortalRequest, "org.freedesktop.portal.Request");
    }

    // Set before the request is delivered; onCall reads it as an Inhibit arrives. It affects the
    // session manager's Inhibit, not the portal's.
    bool holdInhibit = false;
    std::vector<std::string> calls;

    bool holding() const { return held_ != nullptr; }
    // Call only while holding() is true. Answering gives up the invocation, so held_ is cleared to
    // keep the destructor from answering it again.
    void answerHeld(guint32 cookie) {
        g_dbus_method_invocation_return_value(held_, g_variant_new("(u)", cookie));
        held_ = nullptr;
    }
    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    // Opens a new connection each time, where g_bus_get would share one. As a message bus
    // connection it gets its own unique name. The caller owns the result, which is null on
    // failure.
    static GDBusConnection* connect(const std::string& address) {
        return g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

private:
    void own(const char* name) {
        // Synchronous, so the name request has been answered before the test goes on to call
        // request().
        GLibPtr<GVariant> reply = adoptGLib(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        ASSERT_TRUE(reply) << name;
    }
    void serve(const char* path, const char* interface) {
        static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
        // Calls to the object are dispatched through the main context, so onCall runs only while a
        // test turns the loop. The id is kept for unregistering.
        guint id = g_dbus_connection_register_object(connection_.get(), path,
                                                     g_dbus_node_info_lookup_interface(interfaces_, interface), &vtable,
                                                     this, nullptr, nullptr);
        ASSERT_NE(id, 0u) << path;
        registrations_.push_back(id);
    }

    static void onCall(GDBusConnection*, const char*, const char* path, const char* interface, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeDesktop*>(data);
        // The interface is part of the key because both services have a method called Inhibit.
        std::string name = std::string(interface) + "." + method;
        if (name == "org.gnome.SessionManager.Inhibit") {
            const char *application, *reason;
            guint32 xid, flags;
            // The & in the format borrows the strings from parameters, so they are not freed here
            // and are copied into the log line below.
            g_variant_get(parameters, "(&su&su)", &application, &xid, &reason, &flags);
            self->calls.push_back("Inhibit " + std::string(application) + " " + std::to_string(xid) + " " + reason +
                                  " " + std::to_string(flags));
            if (self->holdInhibit) {
                // Keeping the invocation without a reply leaves the caller's request pending until
                // answerHeld(). The call has already been logged at this point.
                self->held_ = invocation;
                return;
            }
            // This cookie is what a later "Uninhibit 7" is matched against.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        } else if (name == "org.gnome.SessionManager.Uninhibit") {
            guint32 cookie;
            g_variant_get(parameters, "(u)", &cookie);
            self->calls.push_back("Uninhibit " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "org.freedesktop.portal.Inhibit.Inhibit") {
            const char* window;
            guint32 flags;
            GVariant* options;
            // Unlike the borrowed window string, the @ format returns a new reference to the
            // options, released below once the reason taken from them has been copied.
            g_variant_get(parameters, "(&su@a{sv})", &window, &flags, &options);
            const char* reason = "";
            g_variant_lookup(options, "reason", "&s", &reason);
            self->calls.push_back("portal Inhibit " + std::string(window) + " " + std::to_string(flags) + " " + reason);
            g_variant_unref(options);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kPortalRequest));
        } else {
            // Close is the one declared method left, as GDBus itself rejects calls that the XML
            // does not describe. The path is logged because it identifies the grant being closed.
            self->calls.push_back("Close " + std::string(path));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GObjectPtr<GDBusConnection> connection_;
    GDBusNodeInfo* interfaces_;
    std::vector<guint> registrations_;
    GDBusMethodInvocation* held_ = nullptr;
};

class SessionEndInhibitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = adoptObject(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(bus_.get());
        address_ = g_test_dbus_get_bus_address(bus_.get());
        application_ = adoptObject(FakeDesktop::connect(address_));
        ASSERT_TRUE(application_);
        desktop_ = std::make_unique<FakeDesktop>(address_);
    }
    void TearDown() override {
        // Both connections are given up before the daemon stops. The application's is closed
        // explicitly, since dropping one reference closes nothing while another is held.
        desktop_.reset();
        if (application_) g_dbus_connection_close_sync(application_.get(), nullptr, nullptr);
        application_.reset();
        g_test_dbus_down(bus_.get());
    }

    GObjectPtr<GTestDBus> bus_;
    std::string address_;
    GObjectPtr<GDBusConnection> application_;
    std::unique_ptr<FakeDesktop> desktop_;
};

const std::string kReason = "正在停止本地服务，请稍候…";

TEST_F(SessionEndInhibitionTest, TheSessionManagerHoldsLogoutUntilItIsLifted) {
    desktop_->runSessionManager();
    SessionEndInhibition inhibition(application_.get(), "com.teskar.Wendlow");
    inhibition.request(kReason, 42);
    EXPECT_TRUE(inhibition.requested());
    // No loop has run since request(), so an answer cannot have been processed yet; true here
    // would mean that request() had waited for it.
    EXPECT_FALSE(inhibition.inForce()) << "request() returned only with the answer";
    ASSERT_TRUE(runMainLoopUntil([&] { return inhibition.inForce(); }));
    // The line reads application, window 42, reason, flags 1. Comparing the whole list also shows
    // that nothing else was called.
    EXPECT_EQ(desktop_->calls, (std::vector<std::string>{"Inhibit com.teskar.Wendlow 42 " + kReason + " 1"}));

    inhibition.request("again", 42);  // asked once
    inhibition.lift();
    // The state changes at once, before the loop has carried the Uninhibit call to the session
    // manager.
    EXPECT_FALSE(inhibition.inForce());
    ASSERT_TRUE(runMainLoopUntil([&] { return desktop_->saw("Uninhibit 7"); }));
    // Inhibit and Uninhibit make two; a second request with "again" would have added a third.
    EXPECT_EQ(desktop_->calls.size(), 2u);
}

// A session manager that keeps the answer back holds neither the loop nor the end: lifted
// meanwhile, the inhibition is ended as soon as it is granted.
TEST_F(SessionEndInhibitionTest, AnAnswerStillOnItsWayIsEndedWhenItComes) {
    desktop_->runSessionManager();
    desktop_->holdInhibit = true;
    SessionEndInhibition inhibition(application_.get(), "com.teskar.Wendlow");
    inhibition.request(kReason, 0);
    // Lifting has to wait until the call has arrived, so that it falls between the request and its
    // answer.
    ASSERT_TRUE(runMainLoopUntil([&] { return desktop_->holding(); }));
    inhibition.lift();
    desktop_->answerHeld(9);
    // The 9 exists only in the delayed reply, so seeing it here shows that the reply was used
    // after the lift.
    ASSERT_TRUE(runMainLoopUntil([&] { return desktop_->saw("Uninhibit 9"); }));
    EXPECT_FALSE(inhibition.inForce());
}

TEST_F(SessionEndInhibitionTest, WithoutASessionManagerThePortalIsAsked) {
    desktop_->runPortal();
    // Held by pointer so that the test can destroy it while the bus connection and the loop live
    // on.
    auto inhibition = std::make_unique<SessionEndInhibition>(application_.get(), "com.teskar.Wendlow");
    inhibition->request(kReason, 42);
    ASSERT_TRUE(runMainLoopUntil([&] { return inhibition->inForce(); }));
    // The portal takes the window as text with the number in hexadecimal: 42 is 2 × 16 + 10, hence
    // 2a.
    EXPECT_EQ(desktop_->calls, (std::vector<std::string>{"portal Inhibit x11:2a 1 " + kReason}));
    inhibition.reset();  // going away lifts it too
    ASSERT_TRUE(runMainLoopUntil([&] { return desktop_->saw(std::string("Close ") + kPortalRequest); }));
}

}  // namespace
}  // namespace wendlow
