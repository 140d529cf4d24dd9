// Debian's Chromium without a screen, driven through its DevTools protocol over a pipe (file
// descriptors 3 and 4, messages ended by a NUL byte): opens a page and evaluates expressions in
// it. Host names resolve to nothing, so that only the loopback server is ever reached.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelagor::test {

// available() checks that this path is executable, and start() runs it directly with execv,
// without a PATH lookup.
inline constexpr const char* kChromium = "/usr/bin/chromium";

// Calls go in the order start(), open(), evaluate(). call writes to pipes that only start creates,
// and evaluate uses the session that open stores.
class HeadlessChromium {
public:
    // `idle` runs while waiting for the browser (the window's events).
    explicit HeadlessChromium(std::filesystem::path profile, std::function<void()> idle)
        : mProfile(std::move(profile)), mIdle(std::move(idle)) {}
    // Closes both pipe ends and sends SIGTERM to the whole group. It then checks for an exit up to
    // 200 times, 10 ms apart (about 2 s), and only after that sends SIGKILL and waits without a
    // limit.
    ~HeadlessChromium() {
        if (mToBrowser >= 0) ::close(mToBrowser);
        if (mFromBrowser >= 0) ::close(mFromBrowser);
        if (mPid > 0) {
            ::kill(-mPid, SIGTERM); // its own process group: the browser and its helpers
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(mPid, &status, WNOHANG) == 0; ++i)
                ::usleep(10000);
            if (::waitpid(mPid, &status, WNOHANG) == 0) {
                ::kill(-mPid, SIGKILL);
                ::waitpid(mPid, &status, 0);
            }
        }
    }
    // Copying is deleted because the destructor closes the descriptors and kills the process
    // group; two copies would do both twice.
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    static bool available() { return ::access(kChromium, X_OK) == 0; }

    // Returns false when a pipe or fork fails. A failed execv shows only later: the child exits
    // with 127, and the first call then reads end of file or times out.
    bool start() {
        int commands[2], answers[2];
        if (::pipe(commands) != 0 || ::pipe(answers) != 0) return false;
        const std::string profile = "--user-data-dir=" + mProfile.string();
        // Kept as std::string so that the child can hand pointers into these strings to execv.
        std::vector<std::string> args{kChromium,
                                      "--headless=new",
                                      "--no-sandbox",
                                      "--remote-debugging-pipe",
                                      profile,
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-gpu",
                                      "--disable-dev-shm-usage",
                                      "--disable-extensions",
                                      "--disable-sync",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-domain-reliability",
                                      "--disable-features=Translate,OptimizationHints,MediaRouter",
                                      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                      "about:blank"};
        // Both the child and the parent call setpgid, so the group exists before any kill(-mPid),
        // whichever process runs first.
        mPid = ::fork();
        if (mPid < 0) return false;
        if (mPid == 0) {
            ::setpgid(0, 0);
            ::dup2(commands[0], 3);
            ::dup2(answers[1], 4);
            // Closes every other inherited descriptor up to 1023, including the pipes' original
            // numbers, so the browser holds no extra end of either pipe.
            for (int fd = 5; fd < 1024; ++fd)
                ::close(fd);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(kChromium, argv.data());
            ::_exit(127);
        }
        ::setpgid(mPid, mPid);
        ::close(commands[0]);
        ::close(answers[1]);
        // The parent keeps only the write end of the command pipe and the read end of the answer
        // pipe.
        mToBrowser = commands[1];
        mFromBrowser = answers[0];
        return true;
    }

    // Opens `url` in a new tab; false when the browser does not answer in time.
    bool open(const std::string& url) {
        // Creates the target, then attaches to it with flatten set, so that page commands go over
        // the same pipe tagged with the session id.
        const auto target =
            call("Target.createTarget", {{QStringLiteral("url"), QString::fromStdString(url)}});
        if (!target) return false;
        const auto attached =
            call("Target.attachToTarget",
                 {{QStringLiteral("targetId"), target->value(QStringLiteral("targetId"))},
                  {QStringLiteral("flatten"), true}});
        if (!attached) return false;
        mSession = attached->value(QStringLiteral("sessionId")).toString();
        return true;
    }

    // The value of `expression` in the page, as text ("" when it failed).
    std::string evaluate(const std::string& expression) {
        // returnByValue asks for the value itself rather than a handle. A number becomes text
        // through QVariant, so 2 reads back as "2".
        const auto result =
            call("Runtime.evaluate",
                 {{QStringLiteral("expression"), QString::fromStdString(expression)},
                  {QStringLiteral("returnByValue"), true}},
                 mSession);
        if (!result) return {};
        return result->value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("value"))
            .toVariant()
            .toString()
            .toStdString();
    }

private:
    std::filesystem::path mProfile;
    std::function<void()> mIdle;
    pid_t mPid = -1;
    int mToBrowser = -1, mFromBrowser = -1;
    // Incremented before each command is sent. The answer that carries the same id is the one call
    // waits for.
    int mNextId = 0;
    QString mSession;
    // Bytes already read but not yet split at a NUL. They are kept between calls, so an answer
    // read together with an earlier one is not lost.
    std::string mPending;

    // Sends one NUL-ended JSON command, then waits up to 20 s for the answer with the same id,
    // skipping events and other ids. An error answer, a short write, end of file or the deadline
    // each give nullopt.
    std::optional<QJsonObject> call(const char* method, const QJsonObject& params,
                                    const QString& session = {}) {
        QJsonObject message{{QStringLiteral("id"), ++mNextId},
                            {QStringLiteral("method"), QString::fromLatin1(method)},
                            {QStringLiteral("params"), params}};
        if (!session.isEmpty()) message.insert(QStringLiteral("sessionId"), session);
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        if (::write(mToBrowser, bytes.constData(), static_cast<size_t>(bytes.size())) !=
            bytes.size())
            return std::nullopt;
        const int id = mNextId;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Complete messages already buffered are handled before polling again, including those
            // that arrived with an earlier read.
            for (std::size_t end = mPending.find('\0'); end != std::string::npos;
                 end = mPending.find('\0')) {
                const QJsonObject answer =
                    QJsonDocument::fromJson(QByteArray::fromStdString(mPending.substr(0, end)))
                        .object();
                mPending.erase(0, end + 1);
                if (answer.value(QStringLiteral("id")).toInt() != id) continue; // an event
                if (answer.contains(QStringLiteral("error"))) return std::nullopt;
                return answer.value(QStringLiteral("result")).toObject();
            }
            pollfd p{mFromBrowser, POLLIN, 0};
            // A 5 ms poll, so mIdle runs about every 5 ms while the answer is awaited.
            if (::poll(&p, 1, 5) > 0) {
                char buffer[65536];
                const ssize_t n = ::read(mFromBrowser, buffer, sizeof buffer);
                // A read of 0 means the browser closed its end, and an error ends the call the
                // same way.
                if (n <= 0) return std::nullopt;
                mPending.append(buffer, static_cast<std::size_t>(n));
            }
            if (mIdle) mIdle();
        }
        return std::nullopt;
    }
};

} // namespace pelagor::test
