// The live pages' server: only GET and HEAD of the known paths, answers rendered from the
// snapshot (once per page and version), capped connections and request size.
#include "live/LiveServer.h"

#include "live/Pages.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <map>

namespace pelagor::live {

// An empty Host is accepted, as is any literal IP address. Names are accepted only if they are
// localhost, the machine name, or the machine name plus ".local", with case ignored. "[::1]:8080"
// gives "::1" and is accepted; "Pelagor:8080" gives "pelagor", which matches a machine named
// PELAGOR; an unbracketed "a:b:c" is refused.
bool acceptedHost(std::string_view host, std::string_view machineName) {
    if (host.empty()) return true;
    std::string_view name = host;
    if (name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        name = name.substr(1, close - 1);
    } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        // A second colon without brackets cannot be a name with a port, so it is refused.
        if (name.find(':', colon + 1) != std::string_view::npos) return false;
        name = name.substr(0, colon);
    }
    if (name.empty()) return false;
    if (!QHostAddress(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))
             .isNull())
        return true;
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string asked = lower(name);
    const std::string machine = lower(machineName);
    return asked == "localhost" ||
           (!machine.empty() && (asked == machine || asked == machine + ".local"));
}

namespace {

using Status = QHttpServerResponder::StatusCode;

// Gives the quoted 'sha256-<base64>' source form that a Content-Security-Policy uses to allow one
// exact inline script or style.
QByteArray hashSource(std::string_view text) {
    return "'sha256-" +
           QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha256)
               .toBase64() +
           "'";
}

// The answer is written by hand because these refusals happen before the HTTP server has the
// socket. Connection: close matches the disconnect that follows.
QByteArray plainAnswer(int status, const char* reason, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Refuses a connection or a request outside the limits before the HTTP server reads it.
void refuse(QTcpSocket* socket, const QByteArray& answer) {
    // Cutting readyRead stops both the size guard and the HTTP parser from seeing more data, and
    // readAll drops what is already buffered before the answer is written.
    QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
    socket->readAll();
    socket->write(answer);
    socket->disconnectFromHost();
}

// Accepts connections up to the limit and watches each one's unread bytes: the HTTP server
// keeps a request in the socket's buffer until it is whole, so a buffer past the limit is a
// request too large (or a body, which no page takes).
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(const ServerLimits& limits, QObject* parent)
        : QTcpServer(parent), mLimits(limits), mOpen(std::make_shared<std::atomic<int>>(0)) {}

protected:
    // A refused socket returns before addPendingConnection, so the HTTP server never sees it. It
    // is deleted by the disconnected connection made just above.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // The count is checked before this socket is added, so maxConnections sockets may be open
        // at once.
        if (mOpen->load() >= mLimits.maxConnections) {
            refuse(socket, plainAnswer(503, "Service Unavailable",
                                       QByteArrayLiteral("Demasiadas conexiones; "
                                                         "vuelva a intentarlo en unos segundos.")));
            return;
        }
        ++*mOpen;
        // The counter is shared through a shared_ptr, so the decrement stays valid even if a
        // socket outlives this server.
        QObject::connect(socket, &QObject::destroyed, [open = mOpen] { --*open; });
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(mLimits.idleTimeoutMs);
        // Each readyRead restarts the timer, so a connection is aborted only after idleTimeoutMs
        // with no incoming data.
        QObject::connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start();
        const qint64 cap = mLimits.maxRequestBytes;
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, idle, cap] {
            idle->start();
            if (socket->bytesAvailable() > cap)
                refuse(socket, plainAnswer(413, "Content Too Large",
                                           QByteArrayLiteral("Solicitud demasiado grande.")));
        });
        addPendingConnection(socket);
    }

private:
    ServerLimits mLimits;
    std::shared_ptr<std::atomic<int>> mOpen;
};

class PageServer : public QAbstractHttpServer {
public:
    // The machine name is read once; Host checks compare against this copy.
    explicit PageServer(const SnapshotStore& store)
        : mStore(store), mMachine(QHostInfo::localHostName().toStdString()) {}

protected:
    // Checks run in order: method, Host, body, then path. Each refusal still answers and returns
    // true, so missingHandler is not reached from here.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        const auto method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        if (method != QHttpServerRequest::Method::Get && !head) {
            answer(responder, head, Status::MethodNotAllowed, "text/plain; charset=utf-8",
                   QByteArrayLiteral("Estas páginas solo se pueden leer."),
                   {{"Allow", "GET, HEAD"}});
            return true;
        }
        if (!acceptedHost(std::string_view(request.value(QByteArrayLiteral("Host")).constData()),
                          mMachine)) {
            answer(responder, head, Status::MisdirectedRequest, "text/plain; charset=utf-8",
                   QByteArrayLiteral("Abra estas páginas por la dirección que muestra Pelagor "
                                     "en la mesa de resultados."));
            return true;
        }
        if (!request.body().isEmpty()) {
            answer(responder, head, Status::PayloadTooLarge, "text/plain; charset=utf-8",
                   QByteArrayLiteral("Estas páginas no reciben datos."));
            return true;
        }
        // The path exactly as sent: a known page, or nothing. No file is ever read, so no
        // spelling of a path (dots, escapes, slashes) can reach one.
        const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
        const std::string_view p(path.constData(), static_cast<std::size_t>(path.size()));
        // The shared_ptr holds this snapshot for the whole request, even if a newer one is
        // published meanwhile.
        const std::shared_ptr<const Snapshot> snapshot = mStore.current();
        // The status answer includes the current time, so it is rendered on every request and
        // never cached.
        if (p == kStatusPath) {
            const std::string status =
                renderStatus(*snapshot, QTime::currentTime().msecsSinceStartOfDay());
            answer(responder, head, Status::Ok, "application/json; charset=utf-8",
                   QByteArray::fromStdString(status));
            return true;
        }
        const PageInfo* page = findPage(p);
        if (!page) {
            answer(responder, head, Status::NotFound, "text/html; charset=utf-8",
                   QByteArrayLiteral("<!DOCTYPE html><html lang=\"es\"><head><meta "
                                     "charset=\"utf-8\"><title>No encontrada</title></head>"
                                     "<body><p>Esta página no existe. <a href=\"/\">Ir al "
                                     "inicio</a></p></body></html>"));
            return true;
        }
        answer(responder, head, Status::Ok, "text/html; charset=utf-8",
               rendered(*snapshot, page->page));
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.write(Status::NotFound);
    }

private:
    const SnapshotStore& mStore;
    std::string mMachine;
    // Each page is rendered once per snapshot: hundreds of phones read the same text.
    std::uint64_t mCachedVersion = 0;
    std::map<Page, QByteArray> mCache;

    // A new snapshot version clears every cached page, and the first request for each page renders
    // it. The reference returned stays valid until the next version clears the map.
    const QByteArray& rendered(const Snapshot& snapshot, Page page) {
        if (snapshot.version != mCachedVersion) {
            mCache.clear();
            mCachedVersion = snapshot.version;
        }
        auto found = mCache.find(page);
        if (found == mCache.end())
            found =
                mCache.emplace(page, QByteArray::fromStdString(renderPage(snapshot, page))).first;
        return found->second;
    }

    // Every answer, errors included, carries the same security headers. HEAD keeps the GET
    // answer's Content-Length while sending no body.
    static void answer(QHttpServerResponder& responder, bool head, Status status,
                       const QByteArray& type, const QByteArray& body,
                       std::initializer_list<std::pair<QByteArray, QByteArray>> extra = {}) {
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", type);
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        responder.writeHeader("Content-Security-Policy", contentSecurityPolicy());
        responder.writeHeader("X-Content-Type-Options", "nosniff");
        responder.writeHeader("X-Frame-Options", "DENY");
        responder.writeHeader("Referrer-Policy", "no-referrer");
        responder.writeHeader("Cache-Control", "no-store");
        for (const auto& [name, value] : extra)
            responder.writeHeader(name, value);
        // A HEAD answer is the GET answer's headers alone.
        responder.writeBody(head ? QByteArray() : body);
    }
};

} // namespace

// The policy is built once, on first use, from the hashes of the page script and style. Any other
// inline script or style is blocked.
QByteArray contentSecurityPolicy() {
    static const QByteArray policy = "default-src 'none'; script-src " + hashSource(pageScript()) +
                                     "; style-src " + hashSource(pageStyle()) +
                                     "; connect-src 'self'; img-src 'self'; base-uri 'none'; "
                                     "form-action 'none'; frame-ancestors 'none'";
    return policy;
}

// context and server live on `thread`; the calling thread reaches them only through blocking
// invokes.
struct LiveServer::Impl {
    const SnapshotStore& store;
    ServerLimits limits;
    QThread thread;
    QObject* context = nullptr; // lives in `thread`: the server is made and ended through it
    PageServer* server = nullptr;
    quint16 port = 0;
    QHostAddress address;

    Impl(const SnapshotStore& s, ServerLimits l) : store(s), limits(l) {
        thread.setObjectName(QStringLiteral("LivePages"));
    }
};

LiveServer::LiveServer(const SnapshotStore& store, ServerLimits limits)
    : d(std::make_unique<Impl>(store, limits)) {}

LiveServer::~LiveServer() {
    stop();
}

// stop() first ends any earlier server, so start also restarts. The lambda runs on the server
// thread while this thread blocks, which is why capturing problem, address and port by reference
// holds. The TCP server is parented to the PageServer, so deleting the PageServer also deletes it.
std::string LiveServer::start(const QHostAddress& address, quint16 port) {
    stop();
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    std::string problem;
    QMetaObject::invokeMethod(
        d->context,
        [&] {
            auto* server = new PageServer(d->store);
            auto* tcp = new GuardedTcpServer(d->limits, server);
            if (!tcp->listen(address, port)) {
                const QString where = address.toString() + QLatin1Char(':') + QString::number(port);
                if (tcp->serverError() == QAbstractSocket::AddressInUseError)
                    problem = "El puerto " + std::to_string(port) +
                              " ya está en uso en este equipo (otro programa lo ocupa). Elija "
                              "otro puerto para publicar.";
                else
                    problem = "No se puede publicar en " + where.toStdString() + ": " +
                              tcp->errorString().toStdString() + ".";
                delete server;
                return;
            }
            server->bind(tcp);
            d->server = server;
            // serverPort() gives the port actually bound, which differs from the one asked when
            // that was 0.
            d->port = tcp->serverPort();
            d->address = address;
        },
        Qt::BlockingQueuedConnection);
    // On failure, the thread started above is stopped again, leaving no context behind.
    if (!problem.empty()) stop();
    return problem;
}

// The server is deleted on its own thread, and only then is the thread quit and joined before the
// context is deleted. A second call returns at once; the address is kept while the port goes back
// to 0.
void LiveServer::stop() {
    if (!d->context) return;
    if (d->server)
        QMetaObject::invokeMethod(
            d->context,
            [this] {
                delete d->server;
                d->server = nullptr;
            },
            Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d->context;
    d->context = nullptr;
    d->port = 0;
}

bool LiveServer::isRunning() const {
    return d->server != nullptr;
}

quint16 LiveServer::port() const {
    return d->port;
}

QHostAddress LiveServer::address() const {
    return d->address;
}

} // namespace pelagor::live
