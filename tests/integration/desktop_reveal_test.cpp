// Items shown where they are: the file manager, then the desktop portal, asked on a private
// bus, asynchronously, with exact URIs, a descriptor of the item, time-outs and cancellation.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "integration_support.h"
#include "platform/GLibHandles.h"
#include "platform/linux/desktop/DesktopReveal.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::TemporaryDirectory;

// GDBus checks each incoming call against this description before it reaches the handler, so
// onCall can unpack the arguments without testing their types, and a method name that is not
// declared here never arrives there.
constexpr const char* kServices = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

struct ShowItemsCall {
    std::vector<std::string> uris;
    std::string startupId;
};

struct OpenDirectoryCall {
    std::string parentWindow;
    std::string path;  // what the descriptor names
    std::string activationToken;
};

// Opens a new connection at each call rather than sharing one, so the application and the fake
// services meet as separate peers on the bus. The caller owns the result, which is null on
// failure.
GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
}

// A file manager and a portal on the private bus, each on a connection of its own; the
// file manager may keep its first answers back.
class FakeServices {
public:
    explicit FakeServices(const std::string& address)
        : connection_(adoptObject(connectTo(address))), interfaces_(g_dbus_node_info_new_for_xml(kServices, nullptr)) {}
    // The objects are unregistered first, so that no further call is taken. Answering a held
    // invocation also gives up its reference, so each must be answered exactly once, and while the
    // connection is still open.
    ~FakeServices() {
        for (guint id : registrations_) g_dbus_connection_unregister_object(connection_.get(), id);
        for (GDBusMethodInvocation* held : held_) g_dbus_method_invocation_return_value(held, nullptr);
        g_dbus_node_info_unref(interfaces_);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }

    // Call this before the reveal under test. Calls are dispatched by the main loop, so none can
    // come in between taking the name and exporting the object. A failed assertion in own leaves
    // only own: serve still runs.
    void runFileManager() {
        own("org.freedesktop.FileManager1");
        serve("/org/freedesktop/FileManager1", "org.freedesktop.FileManager1");
    }
    void runPortal() {
        own("org.freedesktop.portal.Desktop");
        serve("/org/freedesktop/portal/desktop", "org.freedesktop.portal.OpenURI");
    }

    int showItemsToHold = 0;  // this many ShowItems calls are left unanswered
    std::vector<ShowItemsCall> showItems;
    std::vector<OpenDirectoryCall> openDirectory;

private:
    // Synchronous, so the bus has replied about the name before the test goes on. The ASSERT
    // macros need a function returning void, which is why this and serve report nothing to their
    // caller.
    void own(const char* name) {
        GLibPtr<GVariant> reply = adoptGLib(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
        ASSERT_TRUE(reply) << name;
    }
    void serve(const char* path, const char* interface) {
        static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
        // The object is registered with this as its user data, so it must stay at the same address
        // until the destructor unregisters it. An id of 0 means that the registration failed.
        guint id = g_dbus_connection_register_object(connection_.get(), path,
                                                     g_dbus_node_info_lookup_interface(interfaces_, interface), &vtable,
                                                     this, nullptr, nullptr);
        ASSERT_NE(id, 0u) << path;
        registrations_.push_back(id);
    }

    // Runs from the main loop, so the recorded calls change only while a test turns it. Each call
    // is recorded before it is answered: once a reveal has its answer, the record is there to
    // check.
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeServices*>(data);
        if (std::string(method) == "ShowItems") {
            GLibPtr<GVariant> uris = adoptGLib(g_variant_get_child_value(parameters, 0));
            ShowItemsCall call;
            gsize count = 0;
            // Only the array is allocated here. The strings belong to the variant, so they are
            // copied and the array alone is freed.
            const gchar** texts = g_variant_get_strv(uris.get(), &count);
            for (gsize index = 0; index < count; ++index) call.uris.push_back(texts[index]);
            g_free(texts);
            const char* startupId = nullptr;
            g_variant_get_child(parameters, 1, "&s", &startupId);
            call.startupId = startupId;
            self->showItems.push_back(call);
            // Counts down per call: with 1, the first call is recorded and kept in held_, its
            // caller left waiting, and the second is answered at once.
            if (self->showItemsToHold > 0) {
                --self->showItemsToHold;
                self->held_.push_back(invocation);
                return;
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        OpenDirectoryCall call;
        const char* window = nullptr;
        gint32 handle = -1;
        GVariant* options = nullptr;
        // The window text is borrowed from the parameters, while the options come as a new
        // reference that has to be released. The handle is not a descriptor but an index into the
        // list sent along with the message.
        g_variant_get(parameters, "(&sh@a{sv})", &window, &handle, &options);
        call.parentWindow = window;
        const char* token = "";
        g_variant_lookup(options, "activation_token", "&s", &token);
        // The token points into the options, so it is copied before they are released.
        call.activationToken = token;
        g_variant_unref(options);
        GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
        // With one descriptor attached, only handle 0 passes. The list hands out a duplicate,
        // closed below. The link in /proc gives the path behind it; readlink adds no terminator,
        // so its length sets the end. If any of this fails the path stays empty and the comparison
        // in the test fails.
        if (fds && handle >= 0 && handle < g_unix_fd_list_get_length(fds)) {
            int fd = g_unix_fd_list_get(fds, handle, nullptr);
            char target[PATH_MAX] = {};
            std::string link = "/proc/self/fd/" + std::to_string(fd);
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0) call.path.assign(target, std::size_t(length));
            close(fd);
        }
        self->openDirectory.push_back(call);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_2/wendlow"));
    }

    GObjectPtr<GDBusConnection> connection_;
    GDBusNodeInfo* interfaces_;
    std::vector<guint> registrations_;
    std::vector<GDBusMethodInvocation*> held_;
};

class DesktopRevealTest : public ::testing::Test {
protected:
    // The bus has to be up before anything connects to it. The names hold non-ASCII letters,
    // spaces and the characters %, # and ?, which mean something else in a URI unless they are
    // escaped.
    void SetUp() override {
        bus_ = adoptObject(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(bus_.get());
        address_ = g_test_dbus_get_bus_address(bus_.get());
        application_ = adoptObject(connectTo(address_));
        ASSERT_TRUE(application_);
        services_ = std::make_unique<FakeServices>(address_);
        folder_ = folder.path().string() + "/音效 库";
        ASSERT_EQ(g_mkdir(folder_.c_str(), 0700), 0);
        for (const char* name : {"a b.wav", "100% #1?.wav"}) std::ofstream(folder_ + "/" + name).put('x');
    }
    // Clients leave before the bus goes down. This also runs when an assertion stopped SetUp
    // halfway, hence the test for a missing connection.
    void TearDown() override {
        services_.reset();
        if (application_) g_dbus_connection_close_sync(application_.get(), nullptr, nullptr);
        application_.reset();
        g_test_dbus_down(bus_.get());
    }

    // Starts a reveal; its answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> reveal(const std::vector<std::string>& paths, GCancellable* cancellable,
                                                int timeoutMs = 10000) {
        // The callback shares ownership of the slot, so a late answer still has somewhere to land
        // after the test has dropped its own pointer. An empty slot means no answer yet, which
        // differs from an answer of false.
        auto shown = std::make_shared<std::optional<bool>>();
        DesktopRevealRequest request{paths, "wendlow-1-host-1_TIME42", "x11:4a00003", timeoutMs};
        revealOnDesktop(application_.get(), request, cancellable, [shown](bool answer) { *shown = answer; });
        return shown;
    }

    TemporaryDirectory folder;
    std::string folder_;
    GObjectPtr<GTestDBus> bus_;
    std::string address_;
    GObjectPtr<GDBusConnection> application_;
    std::unique_ptr<FakeServices> services_;
    GObjectPtr<GCancellable> cancellable_ = adoptObject(g_cancellable_new());
};

TEST_F(DesktopRevealTest, TheFileManagerGetsEveryItemsUriEncodedExactlyAndTheStartupId) {
    services_->runFileManager();
    services_->runPortal();
    auto shown = reveal({folder_ + "/a b.wav", folder_ + "/100% #1?.wav", folder_}, cancellable_.get());
    EXPECT_FALSE(shown->has_value()) << "the answer comes from the main loop, not from the call";
    ASSERT_TRUE(runMainLoopUntil([&] { return shown->has_value(); }));
    EXPECT_TRUE(**shown);

    // The folder name as percent-encoded UTF-8: three bytes for each Chinese character and %20 for
    // the space, with the slashes left as they are.
    const std::string base = "file://" + folder.path().string() + "/%E9%9F%B3%E6%95%88%20%E5%BA%93";
    ASSERT_EQ(services_->showItems.size(), 1u);
    EXPECT_EQ(services_->showItems[0].uris,
              (std::vector<std::string>{base + "/a%20b.wav", base + "/100%25%20%231%3F.wav", base}));
    EXPECT_EQ(services_->showItems[0].startupId, "wendlow-1-host-1_TIME42");
    // The portal is running too, so an empty list shows that it is not asked once the file manager
    // has answered.
    EXPECT_TRUE(services_->openDirectory.empty());
}

// Nobody owns the file manager's name here, so its call cannot succeed. Two items go in, but one
// portal call comes out, for the first; the startup id reaches it as the activation token.
TEST_F(DesktopRevealTest, WithoutAFileManagerThePortalGetsADescriptorOfTheFirstItem) {
    services_->runPortal();
    auto shown = reveal({folder_ + "/100% #1?.wav", folder_ + "/a b.wav"}, cancellable_.get());
    ASSERT_TRUE(runMainLoopUntil([&] { return shown->has_value(); }));
    EXPECT_TRUE(**shown);
    ASSERT_EQ(services_->openDirectory.size(), 1u);
    EXPECT_EQ(services_->openDirectory[0].path, folder_ + "/100% #1?.wav");
    EXPECT_EQ(services_->openDirectory[0].parentWindow, "x11:4a00003");
    EXPECT_EQ(services_->openDirectory[0].activationToken, "wendlow-1-host-1_TIME42");
}

TEST_F(DesktopRevealTest, AFileManagerThatDoesNotAnswerInTimeHandsOnToThePortal) {
    services_->runFileManager();
    services_->runPortal();
    services_->showItemsToHold = 1;
    // The limit of 300 ms runs out while the only ShowItems call is held, so the answer of true
    // can come only by way of the portal.
    auto shown = reveal({folder_ + "/a b.wav"}, cancellable_.get(), 300);
    ASSERT_TRUE(runMainLoopUntil([&] { return shown->has_value(); }));
    EXPECT_TRUE(**shown);
    EXPECT_EQ(services_->showItems.size(), 1u);
    ASSERT_EQ(services_->openDirectory.size(), 1u);
    EXPECT_EQ(services_->openDirectory[0].path, folder_ + "/a b.wav");
}

// Cancelled while the file manager keeps its answer back: nothing else is tried and no
// answer comes, while a reveal started afterwards goes its way.
TEST_F(DesktopRevealTest, ACancelledRevealEndsWhereItIsWithoutAnAnswer) {
    services_->runFileManager();
    services_->runPortal();
    services_->showItemsToHold = 1;
    // The default limit of 10 seconds keeps a time-out from handing on to the portal before the
    // cancellation.
    auto cancelled = reveal({folder_ + "/a b.wav"}, cancellable_.get());
    // Waits until the call has reached the file manager, so that the cancellation hits a request
    // under way and not one still to be sent.
    ASSERT_TRUE(runMainLoopUntil([&] { return services_->showItems.size() == 1; }));
    g_cancellable_cancel(cancellable_.get());

    // A cancelled GCancellable stays cancelled, so the second reveal needs its own.
    GObjectPtr<GCancellable> later = adoptObject(g_cancellable_new());
    auto next = reveal({folder_}, later.get());
    ASSERT_TRUE(runMainLoopUntil([&] { return next->has_value(); }));
    EXPECT_TRUE(**next);
    // Checked after the second reveal has finished, which gave the loop turns in which a stray
    // answer to the first could have shown up.
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_TRUE(services_->openDirectory.empty());
    // One call held and one answered.
    EXPECT_EQ(services_->showItems.size(), 2u);
}

}  // namespace
}  // namespace wendlow
