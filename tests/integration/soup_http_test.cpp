// SoupHttp against real sockets on 127.0.0.1: a small in-test HTTP server that answers
// with canned bytes, a listener that accepts connections and never answers, and a port
// with nothing listening.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/http/SoupHttp.h"
#include "server/NoRedirects.h"

namespace wendlow {
namespace {

// Runs posted work from one idle source on the default context, in posting order.
class TestMainQueue final : public MainQueue {
public:
    // The idle source carries a raw pointer to this object, so one still pending must go before
    // the object does. source_ is non-zero only while a source is attached, because drain clears
    // it.
    ~TestMainQueue() override {
        if (source_) g_source_remove(source_);
    }
    // The first post after a drain attaches the idle source; later posts find source_ set and only
    // append, so one drain runs the whole batch.
    void post(std::function<void()> work) override {
        // Held across g_idle_add too: a drain on the loop's thread must not clear source_ before
        // the new id is stored, or a stale id would stay there and no later post would schedule
        // anything.
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        if (!source_) source_ = g_idle_add(&TestMainQueue::drain, this);
    }
    void after(double seconds, std::function<void()> work) override {
        // GLib hands the callback a single pointer, so the function lives on the heap; the destroy
        // notify deletes it once the source is gone.
        auto* item = new std::function<void()>(std::move(work));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000),
            [](gpointer data) {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            item, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    bool running() const { return running_; }

private:
    static gboolean drain(gpointer data) {
        auto* self = static_cast<TestMainQueue*>(data);
        std::deque<std::function<void()>> items;
        {
            // Items are taken out under the lock but run without it, because an item that calls
            // post would otherwise block on the mutex its own thread holds.
            std::lock_guard lock(self->mutex_);
            items.swap(self->items_);
            // This source ends when drain returns, so work posted by the items below has to attach
            // a new one.
            self->source_ = 0;
        }
        self->running_ = true;
        for (auto& item : items) item();
        self->running_ = false;
        return G_SOURCE_REMOVE;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> items_;
    guint source_ = 0;
    bool running_ = false;
};

// The port is left at zero, so the kernel picks a free one; portOf reads it back. The caller owns
// the descriptor.
int listeningSocket(int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Accepts connections on a thread; answers each request with the canned bytes for its
// target (404 for any other), then closes the connection. Records each request head.
using Answers = std::map<std::string, std::string>;

class CannedServer {
public:
    explicit CannedServer(Answers answers)
        : answers_(std::move(answers)), fd_(listeningSocket(16)), port_(portOf(fd_)), thread_([this] { serve(); }) {}
    ~CannedServer() {
        // Shutting down the listening socket makes the blocked accept4 fail on Linux, which ends
        // serve. The descriptor is closed only after the join, so its number cannot be reused
        // while the thread still uses it.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> result;
        for (const auto& head : heads()) {
            // The target lies between the first two spaces: in "GET /later HTTP/1.1" the first is
            // at 3, so start is 4, the next is at 10, and six characters are taken.
            auto start = head.find(' ') + 1;
            result.push_back(head.substr(start, head.find(' ', start) - start));
        }
        return result;
    }

private:
    void serve() {
        for (;;) {
            int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            std::string head;
            char buffer[1024];
            // A head may come in several reads, so it is collected up to the blank line. End of
            // stream or a read error stops early, and whatever arrived is still recorded.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t count = read(connection, buffer, sizeof buffer);
                if (count <= 0) break;
                head.append(buffer, static_cast<std::size_t>(count));
            }
            {
                // Recorded before the answer is written, so the request of a client that has its
                // response is already in heads().
                std::lock_guard lock(mutex_);
                heads_.push_back(head);
            }
            auto start = head.find(' ') + 1;
            auto answer = answers_.find(head.substr(start, head.find(' ', start) - start));
            std::string bytes = answer != answers_.end()
                                    ? answer->second
                                    : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ssize_t written = write(connection, bytes.data(), bytes.size());
            (void)written;
            // The whole request head has been read, so closing sends no reset.
            close(connection);
        }
    }

    const Answers answers_;
    int fd_;
    int port_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    // Declared last, because members are initialised in declaration order and serve needs the
    // others from its first moment.
    std::thread thread_;
};

// Listens and never accepts: the kernel completes the handshake, nobody ever answers.
class SilentListener {
public:
    SilentListener() : fd_(listeningSocket(16)) {}
    ~SilentListener() { close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(portOf(fd_)) + "/api/startup-probe/x"; }

private:
    int fd_;
};

// Binding finds a free port and closing gives it up, so a connection there is refused unless
// another process takes the port in between.
std::string closedPortUrl() {
    int fd = listeningSocket(1);
    int port = portOf(fd);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/api/startup-probe/x";
}

// arrived separates a callback that delivered nothing from one that has not run yet; response is
// empty in both cases.
struct Outcome {
    bool arrived = false;
    bool onMainQueue = false;
    std::optional<HttpResponse> response;
};

class SoupHttpTest : public ::testing::Test {
protected:
    // The callback keeps a reference to outcome, so the outcome has to live until the callback has
    // run or can no longer run.
    std::function<void(std::optional<HttpResponse>)> recordInto(Outcome& outcome) {
        return [this, &outcome](std::optional<HttpResponse> response) {
            outcome.arrived = true;
            outcome.onMainQueue = queue.running();
            outcome.response = std::move(response);
        };
    }

    // Iterates the default context until `done` holds; a generous limit ends a hang.
    bool runUntil(const std::function<bool()>& done, double limitSeconds = 20) {
        bool expired = false;
        // This timer also wakes the blocking iteration below, which would otherwise wait for ever
        // when no other source becomes ready.
        guint limit = g_timeout_add(
            static_cast<guint>(limitSeconds * 1000),
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired);
        while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
        // An expired timer has already removed itself, and removing it again would be a GLib
        // error. One still pending must go, because it points at the local flag.
        if (!expired) g_source_remove(limit);
        return done();
    }

    // Starts the request and turns the loop until the callback has run. The task from get is
    // dropped, so the exchange has to complete without the caller holding it.
    Outcome fetch(HttpSession& through, const std::string& url, double timeoutSeconds = 3) {
        Outcome outcome;
        through.get(url, timeoutSeconds, recordInto(outcome));
        EXPECT_TRUE(runUntil([&] { return outcome.arrived; }));
        return outcome;
    }

    TestMainQueue queue;
    SoupHttp http{queue};
    std::shared_ptr<HttpSession> session = http.makeEphemeralSession(std::make_shared<NoRedirects>());
};

TEST_F(SoupHttpTest, EveryHttpAnswerArrivesWithItsStatusAndTheRequestUrl) {
    struct Case {
        const char* what;
        std::string answer;
        int status;
    };
    // The last case promises 1000000 bytes and sends seven: a valid head is enough for an answer,
    // whatever becomes of the body.
    const std::vector<Case> cases = {
        {"204 with a body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\nX-Any: header\r\n\r\nhello", 204},
        {"204 without headers", "HTTP/1.1 204 No Content\r\n\r\n", 204},
        {"200", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200},
        {"302 to another path", "HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\n\r\n", 302},
        {"301 to another host", "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.2:1/\r\nContent-Length: 0\r\n\r\n",
         301},
        {"200 whose body is cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server(Answers{{"/api/startup-probe/abc", c.answer}});
        const std::string url = server.url("/api/startup-probe/abc");

        Outcome outcome = fetch(*session, url);

        ASSERT_TRUE(outcome.response.has_value());
        EXPECT_EQ(outcome.response->statusCode, c.status);
        EXPECT_EQ(outcome.response->url, url);
        EXPECT_TRUE(outcome.onMainQueue);
        // A redirect is never followed: the only request is the one sent.
        EXPECT_EQ(server.targets(), std::vector<std::string>{"/api/startup-probe/abc"});
    }
}

// %7E is an escaped tilde, which URL normalisation may decode, so the comparison is of text and
// not of equivalent URLs. The server knows no targets, and its 404 still counts as an answer.
TEST_F(SoupHttpTest, ResponseUrlIsTheRequestedTextEvenWhereLibsoupWouldNormalise) {
    CannedServer server(Answers{});
    const std::string url = server.url("/api/%7Eprobe/Abc");

    Outcome outcome = fetch(*session, url);

    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(outcome.response->statusCode, 404);
    EXPECT_EQ(outcome.response->url, url);
}

TEST_F(SoupHttpTest, NoHttpAnswerArrivesAsNothing) {
    struct Case {
        const char* what;
        std::string url;
        std::string failure;  // what the task says of it (a part of the network's own words)
    };
    SilentListener silent;
    const std::vector<Case> cases = {
        {"accepted and never answered, after the time-out", silent.url(), "timed out after 0.5 s"},
        {"nothing listening", closedPortUrl(), "onnect"},
        {"not an HTTP URL", "ftp://127.0.0.1/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome;
        auto task = session->get(c.url, 0.5, recordInto(outcome));
        ASSERT_TRUE(runUntil([&] { return outcome.arrived; }));
        EXPECT_FALSE(outcome.response.has_value());
        EXPECT_TRUE(outcome.onMainQueue);
        EXPECT_FALSE(task->failure().empty()) << "the task says why";
        EXPECT_NE(task->failure().find(c.failure), std::string::npos) << task->failure();
    }
}

TEST_F(SoupHttpTest, CancelledTaskCompletesWithNothing) {
    SilentListener silent;
    Outcome outcome;
    // A time-out far beyond the wait limit: only the cancel can end this exchange in time.
    auto task = session->get(silent.url(), 600, recordInto(outcome));
    task->cancel();
    ASSERT_TRUE(runUntil([&] { return outcome.arrived; }, 20));
    EXPECT_FALSE(outcome.response.has_value());
    EXPECT_EQ(task->failure(), "cancelled");
}

TEST_F(SoupHttpTest, InvalidatedSessionCancelsItsTasksAndRefusesNewOnes) {
    SilentListener silent;
    CannedServer server(Answers{{"/later", "HTTP/1.1 204 No Content\r\n\r\n"}});
    Outcome inFlight;
    // The 600 s time-out lies beyond the 20 s wait, so an arrival in time can only come from the
    // invalidation.
    session->get(silent.url(), 600, recordInto(inFlight));

    session->invalidateAndCancel();
    Outcome later = fetch(*session, server.url("/later"));

    ASSERT_TRUE(runUntil([&] { return inFlight.arrived; }, 20));
    EXPECT_FALSE(inFlight.response.has_value());
    EXPECT_TRUE(later.arrived);
    EXPECT_FALSE(later.response.has_value());
    // The server had an answer ready for /later, so an empty record shows that the request never
    // went out.
    EXPECT_TRUE(server.heads().empty());
}

TEST_F(SoupHttpTest, SessionKeepsNoCookies) {
    // Path=/ makes the cookie apply to /second as well, so a session with a cookie jar would send
    // it back.
    CannedServer server(Answers{{"/first", "HTTP/1.1 204 No Content\r\nSet-Cookie: probe=1; Path=/\r\n\r\n"},
                                {"/second", "HTTP/1.1 204 No Content\r\n\r\n"}});
    ASSERT_TRUE(fetch(*session, server.url("/first")).response.has_value());
    ASSERT_TRUE(fetch(*session, server.url("/second")).response.has_value());
    auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    std::string second = heads[1];
    for (auto& c : second) c = static_cast<char>(g_ascii_tolower(c));
    EXPECT_EQ(second.find("cookie:"), std::string::npos) << heads[1];
}

TEST_F(SoupHttpTest, ProxyEnvironmentNeverDivertsTheRequest) {
    CannedServer proxy(Answers{});
    CannedServer target(Answers{{"/api/startup-probe/abc", "HTTP/1.1 204 No Content\r\n\r\n"}});
    g_setenv("http_proxy", proxy.url("").c_str(), TRUE);
    // An inherited no_proxy could exempt the loopback address and make the check meaningless.
    g_unsetenv("no_proxy");

    // The same request through a default libsoup session goes to the proxy: the
    // environment is in effect.
    {
        g_autoptr(SoupSession) plain = soup_session_new();
        g_autoptr(SoupMessage) message = soup_message_new("GET", target.url("/api/startup-probe/abc").c_str());
        bool sent = false;
        soup_session_send_and_read_async(
            plain, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer flag) {
                g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                *static_cast<bool*>(flag) = true;
            },
            &sent);
        ASSERT_TRUE(runUntil([&] { return sent; }));
    }
    Outcome outcome = fetch(*session, target.url("/api/startup-probe/abc"));
    // Cleared ahead of the assertions, since a failed ASSERT returns at once and would leave the
    // variable to later tests.
    g_unsetenv("http_proxy");

    // The one head belongs to the plain session; a second would mean that SoupHttp used the proxy
    // too.
    EXPECT_EQ(proxy.heads().size(), 1u);
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(outcome.response->statusCode, 204);
    EXPECT_EQ(target.targets(), std::vector<std::string>{"/api/startup-probe/abc"});
}

}  // namespace
}  // namespace wendlow
