// Publishing: the snapshot read after saves and on a change seen by the watch, and the server.
#include "live/LivePublisher.h"

#include "data/TDM.h"

#include <QNetworkInterface>

#include <chrono>
#include <exception>

namespace pelagor::live {

// The environment value wins only if it parses as an address; an unparsable one falls through to
// the scan of cards, taken in the order Qt lists them. With no card that is up and running and has
// an IPv4 address, the answer is 127.0.0.1.
QHostAddress publishAddress() {
    const QByteArray chosen = qgetenv("PELAGOR_PUBLICAR_DIRECCION");
    if (!chosen.isEmpty()) {
        const QHostAddress address(QString::fromLatin1(chosen));
        if (!address.isNull()) return address;
    }
    for (const QNetworkInterface& card : QNetworkInterface::allInterfaces()) {
        const auto flags = card.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : card.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) return entry.ip();
    }
    return QHostAddress(QHostAddress::LocalHost);
}

// mStore is declared before mServer, so it exists when the server is given it.
LivePublisher::LivePublisher(TDM& dm, ServerLimits limits) : mDm(dm), mServer(mStore, limits) {
    mAfterSave.setSingleShot(true);
    mAfterSave.setInterval(20);
    // The 20 ms single-shot runs from the event loop, after the saving event has returned.
    QObject::connect(&mAfterSave, &QTimer::timeout, [this] { refresh(); });
    mWatch.setInterval(1000);
    QObject::connect(&mWatch, &QTimer::timeout, [this] {
        if (!(seenNow() == mSeen)) refresh();
    });
    // The timer is only armed when it is not already active, so a burst of saves within 20 ms
    // leads to a single refresh.
    mListener = mDm.addSaveListener([this] {
        if (isPublishing() && !mAfterSave.isActive()) mAfterSave.start();
    });
}

// The listener is removed before stopping, so no save can re-arm the timer while the publisher is
// being torn down.
LivePublisher::~LivePublisher() {
    mDm.removeSaveListener(mListener);
    stop();
}

// The snapshot is read before the server starts, so the first request never sees an empty store.
// The watch runs only when the server started.
std::string LivePublisher::start(const QHostAddress& address, quint16 port) {
    refresh();
    std::string problem = mServer.start(address, port);
    if (problem.empty()) mWatch.start();
    return problem;
}

void LivePublisher::stop() {
    mWatch.stop();
    mAfterSave.stop();
    mServer.stop();
}

std::string LivePublisher::url() const {
    QHostAddress address = mServer.address();
    QString host = address.toString();
    // An IPv6 host needs brackets in a URL to keep its colons apart from the port.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return "http://" + host.toStdString() + ":" + std::to_string(mServer.port()) + "/";
}

// When reading throws, the fields not yet reached keep their defaults (-1 or empty). Such a Seen
// differs from the stored one, so the next watch tick tries again.
LivePublisher::Seen LivePublisher::seenNow() {
    Seen seen;
    try {
        seen.competition = db::displayText(mDm.currentCompetitionId());
        if (mDm.fdCon.isOpen()) {
            seen.changes = mDm.fdCon.totalChanges();
            seen.dataVersion = mDm.fdCon.dataVersion();
        }
    } catch (const std::exception&) {
        // A file that cannot be read now keeps the pages as they are; the next look tries again.
    }
    return seen;
}

// The Seen is taken before the snapshot is built, so a change made during the build shows as a
// difference on the next watch tick. mSeen is updated only after the publish succeeds.
void LivePublisher::refresh() {
    try {
        const auto began = std::chrono::steady_clock::now();
        const Seen seen = seenNow();
        mStore.publish(buildSnapshot(mDm));
        mSeen = seen;
        ++mRefreshes;
        mLastRefreshMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
    } catch (const std::exception&) {
        // The pages keep the last snapshot; the watch reads again once the file answers.
    }
}

} // namespace pelagor::live
