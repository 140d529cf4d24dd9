// The server on the loopback: each route's status and type, unknown paths, refused methods,
// traversal, oversized requests, the connection cap, HEAD, the policy headers, the chosen
// interface, a port in use and a clean stop.
#include "live/LiveServer.h"
#include "live/Pages.h"

#include "HttpClient.h"

#include <QCryptographicHash>
#include <QThread>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace pelagor::live {
namespace {

using test::request;
using test::sendRaw;

// The fixture starts a LiveServer on the loopback over a store that already holds one snapshot.
// The snapshot's competition and athlete names contain HTML markup.
class LiveServerTest : public ::testing::Test {
protected:
    // store is declared before server, so the server is destroyed first while the store it was
    // given still exists.
    SnapshotStore store;
    std::unique_ptr<LiveServer> server;
    std::uint16_t port = 0;

    // Tests that need other limits build their own server instead of calling this.
    void startServer(ServerLimits limits = {}) {
        Snapshot s;
        s.hasCompetition = true;
        // These markup strings are checked later to confirm that page text is escaped.
        s.competition = "Copa <script>alert(1)</script>";
        DisciplineView d;
        d.code = "DIN";
        d.name = "Dinámica";
        ResultRow r;
        r.part = 1;
        r.name = "<img src=x onerror=alert(1)>";
        r.realised = "75.00";
        d.results = {r};
        s.disciplines = {d};
        // The snapshot is published before the server exists, so the very first request already
        // sees it.
        store.publish(s);
        server = std::make_unique<LiveServer>(store, limits);
        // start returns an empty string on success. Port 0 asks the system for a free port, which
        // port() then reports.
        ASSERT_EQ(server->start(QHostAddress(QHostAddress::LocalHost), 0), "");
        port = server->port();
        ASSERT_NE(port, 0);
    }
    void SetUp() override { startServer(); }
};

TEST_F(LiveServerTest, EachRouteAnswersWithItsStatusAndType) {
    // The table mixes the served paths with near misses (a trailing slash, a capital letter,
    // index.html) and traversal spellings (encoded dots and slashes, a double slash, a null byte).
    // Every entry after the first seven must get 404.
    const struct {
        const char* path;
        int status;
        const char* type;
    } routes[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/salidas", 200, "text/html; charset=utf-8"},
        {"/resultados", 200, "text/html; charset=utf-8"},
        {"/clasificacion", 200, "text/html; charset=utf-8"},
        {"/rankings", 200, "text/html; charset=utf-8"},
        {"/resultados?desde=0", 200, "text/html; charset=utf-8"},
        {"/estado", 200, "application/json; charset=utf-8"},
        {"/nada", 404, "text/html; charset=utf-8"},
        {"/resultados/", 404, "text/html; charset=utf-8"},
        {"/Resultados", 404, "text/html; charset=utf-8"},
        {"/index.html", 404, "text/html; charset=utf-8"},
        // Traversal and other spellings of a file's path: never a file, only "not found".
        {"/../../../../etc/passwd", 404, "text/html; charset=utf-8"},
        {"/%2e%2e/%2e%2e/etc/passwd", 404, "text/html; charset=utf-8"},
        {"/..%2f..%2fetc%2fpasswd", 404, "text/html; charset=utf-8"},
        {"//etc/passwd", 404, "text/html; charset=utf-8"},
        {"/salidas/../../etc/passwd", 404, "text/html; charset=utf-8"},
        {"/%00", 404, "text/html; charset=utf-8"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.path);
        const test::HttpAnswer a = request(port, "GET", r.path);
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.header("content-type"), r.type);
        // No body may contain "root:", as the contents of a passwd file would.
        EXPECT_EQ(a.body.find("root:"), std::string::npos);
        // Content-Length must equal the number of body bytes read, for 404 pages as well.
        EXPECT_EQ(a.header("content-length"), std::to_string(a.body.size()));
    }
    const test::HttpAnswer status = request(port, "GET", "/estado");
    // The status body must match this JSON exactly: version 1 and a clock made only of digits,
    // with no spaces and no other fields.
    EXPECT_TRUE(std::regex_match(status.body, std::regex(R"(\{"version":1,"reloj":\d+\})")))
        << status.body;
}

TEST_F(LiveServerTest, EveryAnswerForbidsWhateverComesFromElsewhere) {
    const test::HttpAnswer a = request(port, "GET", "/resultados");
    const std::string csp = a.header("content-security-policy");
    // rfind at position 0 tests that the policy starts with default-src 'none'.
    EXPECT_EQ(csp.rfind("default-src 'none';", 0), 0u) << csp;
    // Only the page's own script and style, by their hashes.
    const auto hash = [](std::string_view text) {
        return "'sha256-" +
               QCryptographicHash::hash(QByteArray(text.data(), qsizetype(text.size())),
                                        QCryptographicHash::Sha256)
                   .toBase64()
                   .toStdString() +
               "'";
    };
    EXPECT_NE(csp.find("script-src " + hash(pageScript()) + ";"), std::string::npos);
    EXPECT_NE(csp.find("style-src " + hash(pageStyle()) + ";"), std::string::npos);
    EXPECT_NE(a.body.find("<script>" + std::string(pageScript()) + "</script>"), std::string::npos);
    // The policy must not contain the word "unsafe" anywhere.
    EXPECT_EQ(csp.find("unsafe"), std::string::npos);
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(a.header("cache-control"), "no-store");
    // A hostile name arrives as text.
    EXPECT_EQ(a.body.find("<img"), std::string::npos);
    EXPECT_NE(a.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    EXPECT_NE(a.body.find("Copa &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

// acceptedHost is checked against the machine name "mesa" without a server. An empty Host, address
// literals and localhost or the machine's own name in any case (optionally with .local) pass.
// Other names, names that only begin with an accepted one, and malformed brackets or colons fail.
TEST(LiveServerHost, OnlyTheAddressesAndNamesOfThisMachineAreServed) {
    const struct {
        const char* host;
        bool accepted;
    } cases[] = {
        {"", true}, // a client without Host (HTTP/1.0)
        {"192.168.1.20:8080", true},
        {"127.0.0.1", true},
        {"[::1]:8080", true},
        {"[fe80::1]", true},
        {"localhost:8080", true},
        {"LocalHost", true},
        {"mesa", true}, // the machine's own name
        {"MESA.local:8080", true},
        {"evil.example:8080", false}, // a name pointed at this address by someone else
        {"192.168.1.20.evil.example", false},
        {"mesa.evil.example", false},
        {"[::1", false},
        {"a:b:c", false},
        {":8080", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptedHost(c.host, "mesa"), c.accepted) << c.host;
}

TEST_F(LiveServerTest, ARequestForAnotherNameIsRefused) {
    const test::HttpAnswer other = sendRaw(
        port, "GET /resultados HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n");
    // A Host outside that set gets 421, and the body must not contain "Open".
    EXPECT_EQ(other.status, 421);
    EXPECT_EQ(other.body.find("Open"), std::string::npos);
    // The same path with the server's own address and port as Host gets 200, so only the Host
    // header differs between the two requests.
    const test::HttpAnswer own =
        sendRaw(port, "GET /resultados HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(own.status, 200);
}

TEST_F(LiveServerTest, OnlyGetAndHeadAreServed) {
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"}) {
        SCOPED_TRACE(method);
        // Each method sends a five-byte body that matches its Content-Length. All of them get 405,
        // with Allow naming GET and HEAD.
        const test::HttpAnswer a =
            sendRaw(port, std::string(method) + " /resultados HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Content-Length: 5\r\nConnection: "
                                                "close\r\n\r\nnada=");
        EXPECT_EQ(a.status, 405);
        EXPECT_EQ(a.header("allow"), "GET, HEAD");
    }
    // A method nobody knows is no page either.
    const test::HttpAnswer odd = request(port, "BREW", "/");
    // For an unknown method the test only requires a status other than 200.
    EXPECT_NE(odd.status, 200);
    // HEAD: the headers of GET, no body, and the connection stays usable.
    const int fd = test::connectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::sendAll(fd, "HEAD /salidas HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const test::HttpAnswer head = test::readAnswer(fd, true);
    ASSERT_TRUE(test::sendAll(fd, "GET /salidas HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const test::HttpAnswer get = test::readAnswer(fd, false);
    ::close(fd);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(get.status, 200);
    // The HEAD answer announces the same length that the GET answer actually sends.
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(get.body.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(LiveServerTest, AnOversizedRequestIsRefusedAndTheServerGoesOn) {
    // The 64 KiB string is placed in turn in a header and in the path, and a 70000-byte declared
    // body is sent as well. Each request gets 413, and a plain request afterwards still gets 200.
    const std::string huge(64 * 1024, 'a');
    const test::HttpAnswer headers =
        sendRaw(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Relleno: " + huge + "\r\n\r\n");
    EXPECT_EQ(headers.status, 413);
    const test::HttpAnswer line =
        sendRaw(port, "GET /" + huge + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(line.status, 413);
    const test::HttpAnswer body =
        sendRaw(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 70000\r\n\r\n" +
                          std::string(70000, 'b'));
    EXPECT_EQ(body.status, 413);
    EXPECT_EQ(request(port, "GET", "/").status, 200);
}

TEST(LiveServerLimits, ConnectionsPastTheCapAreToldToComeBackLater) {
    SnapshotStore store;
    ServerLimits limits;
    limits.maxConnections = 3;
    LiveServer server(store, limits);
    ASSERT_EQ(server.start(QHostAddress(QHostAddress::LocalHost), 0), "");
    std::vector<int> idle;
    // Three idle connections fill every slot. The 100 ms sleep gives the server time to accept
    // them before the fourth request, which gets 503.
    for (int i = 0; i < 3; ++i)
        idle.push_back(test::connectLoopback(server.port()));
    QThread::msleep(100);
    EXPECT_EQ(request(server.port(), "GET", "/").status, 503);
    for (const int fd : idle)
        ::close(fd);
    int status = 0;
    // Once the idle connections are closed, the request is retried every 20 ms, up to 50 times
    // (about one second), until a slot frees and 200 comes back.
    for (int i = 0; i < 50 && status != 200; ++i) {
        QThread::msleep(20);
        status = request(server.port(), "GET", "/").status;
    }
    EXPECT_EQ(status, 200);
}

TEST(LiveServerLimits, AConnectionThatSendsNothingIsClosed) {
    SnapshotStore store;
    ServerLimits limits;
    limits.idleTimeoutMs = 200;
    LiveServer server(store, limits);
    ASSERT_EQ(server.start(QHostAddress(QHostAddress::LocalHost), 0), "");
    const int fd = test::connectLoopback(server.port());
    ASSERT_GE(fd, 0);
    // poll waits up to 3 s for the socket to become readable. With a 200 ms idle limit, that
    // should come from the server closing it.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0); // closed by the server
    ::close(fd);
}

TEST(LiveServerLifetime, BoundToTheChosenAddressStoppedCleanlyAndAPortInUseSaidPlainly) {
    SnapshotStore store;
    LiveServer server(store);
    ASSERT_EQ(server.start(QHostAddress(QStringLiteral("127.0.0.2")), 0), "");
    const std::uint16_t port = server.port();
    // Another address of the same machine does not answer.
    EXPECT_LT(test::connectLoopback(port), 0);
    EXPECT_EQ(server.address(), QHostAddress(QStringLiteral("127.0.0.2")));

    LiveServer other(store);
    // A second server on the same address and port gets the Spanish message naming the port and
    // does not run.
    const std::string problem = other.start(QHostAddress(QStringLiteral("127.0.0.2")), port);
    EXPECT_NE(problem.find("El puerto " + std::to_string(port) + " ya está en uso"),
              std::string::npos)
        << problem;
    EXPECT_FALSE(other.isRunning());

    // A connection open while stopping does not keep the server alive.
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // Once the first server has stopped, the other one can bind the same port at once.
    EXPECT_EQ(other.start(QHostAddress(QStringLiteral("127.0.0.2")), port), "");
    other.stop();
    // stop is called a second time on a server that is already stopped.
    other.stop();
}

} // namespace
} // namespace pelagor::live
