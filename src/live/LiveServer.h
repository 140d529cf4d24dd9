// The read-only HTTP server of the live pages: Qt's HTTP server in a thread of its own,
// serving only what the latest snapshot renders.
#pragma once

#include "live/Snapshot.h"

#include <QHostAddress>

#include <memory>
#include <string>
#include <string_view>

namespace pelagor::live {

struct ServerLimits {
    int maxConnections = 512;    // open at once; more are told to come back later
    int maxRequestBytes = 16384; // one request line with its headers
    int idleTimeoutMs = 60000;   // a connection that sends nothing for this long is closed
};

// Whether a request's Host header names this server as a user reaches it: an IP address (what
// the program shows and the QR code holds), localhost, or the machine's own name (also with
// ".local"); empty for a client that sends none. Any other name is refused, so that a web page
// elsewhere that points a name of its own at this address (DNS rebinding) cannot read the pages.
bool acceptedHost(std::string_view host, std::string_view machineName);

class LiveServer {
public:
    explicit LiveServer(const SnapshotStore& store, ServerLimits limits = {});
    ~LiveServer();
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Listens on `address` and `port` (0: any free port); "" when serving, else the Spanish
    // reason, and nothing is left running. A server already running is stopped first.
    std::string start(const QHostAddress& address, quint16 port);
    // Closes the listening socket and every connection, and ends the thread. Safe to repeat.
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QHostAddress address() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The Content-Security-Policy every answer carries: nothing from elsewhere, only the pages'
// own inline style and script (by their hashes) and requests back to this server.
QByteArray contentSecurityPolicy();

} // namespace pelagor::live
