// Publishing on the local network: keeps the snapshot of the data module's competition fresh
// (on the GUI thread, after each save) and runs the server over it.
#pragma once

#include "live/LiveServer.h"
#include "live/Snapshot.h"

#include <QHostAddress>
#include <QTimer>

#include <cstdint>
#include <string>

namespace pelagor {

class TDM;

namespace live {

// The address the pages are published on: PELAGOR_PUBLICAR_DIRECCION when set (a desk with
// two networks), else the first IPv4 address of a working network card, else the loopback.
QHostAddress publishAddress();

class LivePublisher {
public:
    explicit LivePublisher(TDM& dm, ServerLimits limits = {});
    ~LivePublisher();
    LivePublisher(const LivePublisher&) = delete;
    LivePublisher& operator=(const LivePublisher&) = delete;

    // Reads the snapshot and starts serving; "" when publishing, else the Spanish reason.
    std::string start(const QHostAddress& address, quint16 port);
    void stop();
    bool isPublishing() const { return mServer.isRunning(); }
    quint16 port() const { return mServer.port(); }
    // "http://192.168.1.20:8080/".
    std::string url() const;

    // Reads the snapshot again now (the pages follow within the next second).
    void refresh();
    const SnapshotStore& store() const { return mStore; }
    // How many snapshots were read, and how long the last one took (for the measured runs).
    std::uint64_t refreshCount() const { return mRefreshes; }
    double lastRefreshMs() const { return mLastRefreshMs; }

private:
    TDM& mDm;
    SnapshotStore mStore;
    LiveServer mServer;
    int mListener = 0;
    // A save asks for a snapshot after the event that saved (its transaction committed);
    // the saves of one bulk loop are read once.
    QTimer mAfterSave;
    // What else changes the file (another copy, a removed row) or the competition shown is
    // noticed by a cheap check every second.
    QTimer mWatch;
    struct Seen {
        std::string competition;
        std::int64_t changes = -1, dataVersion = -1;
        bool operator==(const Seen&) const = default;
    } mSeen;
    Seen seenNow();
    std::uint64_t mRefreshes = 0;
    double mLastRefreshMs = 0;
};

} // namespace live
} // namespace pelagor
