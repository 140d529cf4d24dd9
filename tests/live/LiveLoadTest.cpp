// The load test on the loopback, bounded in count and time: 300 clients follow the results
// page as the pages' script does (the status every second, the page when it changed) while
// twenty results are saved in the window. Every client must see every result, no request may
// fail, a page's 99th percentile must stay within 50 ms, and the window's save within twice its
// time without clients.
#include "LiveWindowFixture.h"

#include "HttpClient.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace pelagor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 300;
constexpr int kResults = 20;
// A client waits this long after each answer before asking for the status again.
constexpr auto kPollEvery = std::chrono::milliseconds(1000);
constexpr auto kSaveEvery = std::chrono::milliseconds(250);

// The sanitizers' build checks what is seen, not how fast.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTimed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif
#else
constexpr bool kTimed = true;
#endif

// Zero padding keeps the names distinct under find: "Atleta 01" is not a prefix of "Atleta 10",
// whereas "Atleta 1" would be.
std::string athlete(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Atleta %02d", i);
    return name;
}

// One thread runs every client over non-blocking sockets.
class Followers {
public:
    explicit Followers(std::uint16_t port) : mPort(port) {}
    // Joins the thread before the clients it uses are destroyed.
    ~Followers() { stop(); }

    // Must run before start(), because the thread reads mClients without a lock; it returns false
    // at the first refused connection, and stop() still closes the sockets already opened.
    bool connectAll() {
        // The fixed seed makes the staggered first requests the same on every run.
        std::mt19937 random(20);
        for (int i = 0; i < kClients; ++i) {
            Client c;
            c.fd = test::connectLoopback(mPort);
            if (c.fd < 0) return false;
            ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
            // Phones do not ask in step.
            c.nextAt = Clock::now() + std::chrono::milliseconds(random() % 1000);
            mClients.push_back(std::move(c));
        }
        return true;
    }
    void start() {
        mThread = std::thread([this] { run(); });
    }
    void stop() {
        // run() checks mStop between polls of at most 5 ms, so the join returns quickly.
        mStop = true;
        if (mThread.joinable()) mThread.join();
        // Descriptors are closed only after the join, so the thread never touches one that has
        // been closed.
        for (Client& c : mClients)
            if (c.fd >= 0) {
                ::close(c.fd);
                c.fd = -1;
            }
    }
    // Clients whose last page showed every result.
    int sawEverything() const { return mSawAll.load(); }
    int failures() const { return mFailures.load(); }
    // Page times in ms, once stopped.
    std::vector<double> pageTimes() const { return mPageTimes; }
    long requests() const { return mRequests; }

private:
    struct Client {
        int fd = -1;
        // Nothing means idle until nextAt; Status or Page tells answered() which body to parse.
        enum class Waiting { Nothing, Status, Page } waiting = Waiting::Nothing;
        Clock::time_point nextAt, sentAt;
        std::string buffer;
        // "-" differs from any version, so each client's first status answer leads to a page
        // request.
        std::string version = "-";
        bool sawAll = false;
    };
    std::uint16_t mPort;
    std::vector<Client> mClients;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<int> mSawAll{0}, mFailures{0};
    std::vector<double> mPageTimes;
    long mRequests = 0;

    // No Connection: close, so each client keeps one connection for all of its requests; sentAt
    // drives both the 5 s timeout and the page time.
    void send(Client& c, const char* path, Client::Waiting what) {
        const std::string request =
            std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        c.sentAt = Clock::now();
        c.waiting = what;
        ++mRequests;
        if (!test::sendAll(c.fd, request)) fail(c);
    }
    // A failed client stays closed for the rest of the run; poll ignores its fd of -1.
    void fail(Client& c) {
        ++mFailures;
        ::close(c.fd);
        c.fd = -1;
    }
    // A whole answer at the front of the buffer: its status and body, taken out of it.
    static bool takeAnswer(std::string& buffer, int& status, std::string& body) {
        // Returns false while the answer is incomplete, leaving the bytes for the next recv.
        // Example: a head ending at offset 100 with Content-Length 50 needs 154 bytes, and those
        // 154 are then erased.
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const std::size_t at = buffer.find("Content-Length: ");
        // A match past the blank line would belong to a body, not to this head.
        if (at == std::string::npos || at > end) return false;
        const std::size_t length = std::stoul(buffer.substr(at + 16));
        if (buffer.size() < end + 4 + length) return false;
        status = std::stoi(buffer.substr(9, 3));
        body = buffer.substr(end + 4, length);
        // Any bytes of a following answer stay at the front of the buffer.
        buffer.erase(0, end + 4 + length);
        return true;
    }
    void answered(Client& c, int status, const std::string& body) {
        if (status != 200) {
            fail(c);
            return;
        }
        const Clock::time_point now = Clock::now();
        if (c.waiting == Client::Waiting::Status) {
            // For {"version":42,"reloj":...} this takes the text between `"version":` and the next
            // comma, giving "42".
            const std::size_t at = body.find("\"version\":");
            const std::string version = body.substr(at + 10, body.find(',', at) - (at + 10));
            // A changed version fetches the page at once; nextAt is set only when that page
            // arrives.
            if (version != c.version) {
                send(c, "/resultados", Client::Waiting::Page);
                return;
            }
        } else {
            // Page time runs from sending the request to having the whole answer.
            mPageTimes.push_back(std::chrono::duration<double, std::milli>(now - c.sentAt).count());
            const std::size_t at = body.find("data-version=\"");
            // The version kept is the one in the page actually read, so the next status is
            // compared against what this client has seen.
            c.version = body.substr(at + 14, body.find('"', at + 14) - (at + 14));
            bool all = true;
            for (int i = 1; i <= kResults && all; ++i)
                all = body.find(athlete(i)) != std::string::npos;
            // Each client is counted once, however many later pages also show everything.
            if (all && !c.sawAll) {
                c.sawAll = true;
                ++mSawAll;
            }
        }
        c.waiting = Client::Waiting::Nothing;
        // The next poll is timed from the answer, not from the request.
        c.nextAt = now + kPollEvery;
    }
    void run() {
        std::vector<pollfd> fds(mClients.size());
        char chunk[65536];
        while (!mStop) {
            const Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < mClients.size(); ++i) {
                Client& c = mClients[i];
                if (c.fd >= 0 && c.waiting == Client::Waiting::Nothing && now >= c.nextAt)
                    send(c, "/estado", Client::Waiting::Status);
                if (c.fd >= 0 && c.waiting != Client::Waiting::Nothing &&
                    now - c.sentAt > std::chrono::seconds(5))
                    fail(c); // no answer: a failed request
                fds[i] = {c.fd, POLLIN, 0};
            }
            // The short timeout lets due clients and mStop be checked every few milliseconds; a
            // timeout or an error just repeats the pass.
            if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
            for (std::size_t i = 0; i < mClients.size(); ++i) {
                Client& c = mClients[i];
                if (c.fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
                // Zero means the server closed the kept connection, which counts as a failure.
                if (n <= 0) {
                    fail(c);
                    continue;
                }
                c.buffer.append(chunk, static_cast<std::size_t>(n));
                int status = 0;
                std::string body;
                // Several answers can be in one buffer; the loop stops once answered() has failed
                // the client.
                while (c.fd >= 0 && takeAnswer(c.buffer, status, body))
                    answered(c, status, body);
            }
        }
    }
};

// Nearest rank with rounding on the sorted copy: for 300 times and p = 0.99, 0.99 × 299 + 0.5 =
// 296.51 gives index 296; p = 1.0 gives the maximum, and an empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// With an even count there is no averaging: for 20 times, 0.5 × 19 + 0.5 = 10 picks index 10.
double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

class LiveLoad : public test::LiveWindowFixture {
protected:
    // Adds athletes 101 to 120, with announced marks of 51 to 70; ids above 100 are what
    // clearResults matches on.
    void SetUp() override {
        LiveWindowFixture::SetUp();
        for (int i = 1; i <= kResults; ++i) {
            const std::string n = std::to_string(100 + i);
            exec("insert into participantes (id_comp, id_part, Nombre) values (1, " + n + ", '" +
                 athlete(i) + "')");
            exec("insert into marcas values (1, " + n + ", 'DIN', " + std::to_string(50 + i) +
                 ", 0, 0)");
            insertResult("DIN", 100 + i, std::to_string(50 + i) + ", 0, 0, 0, 0, NULL, NULL");
        }
        DM->actualizar();
    }
    // Saves the twenty results through the dialog, one every quarter second with the window's
    // events running between them; returns each save's time in ms.
    std::vector<double> saveTwenty(double metres) {
        // Only the dialog's save is timed; the wait until the next quarter second is left out.
        std::vector<double> times;
        for (int i = 1; i <= kResults; ++i) {
            const Clock::time_point began = Clock::now();
            saveThroughDialog("DIN", 100 + i, metres + i);
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            const Clock::time_point next = began + kSaveEvery;
            // If the save itself took longer than 250 ms, this returns at once.
            pumpUntil([&] { return Clock::now() >= next; }, 1000);
        }
        return times;
    }
    void clearResults() {
        // Clears only the load test's athletes, so the followed round again changes every result.
        exec("update resultados set Resultado = NULL, Unidades = 0 where id_part > 100");
        DM->actualizar();
        pumpUntil([] { return false; }, 1200); // the watch reads the cleared file
    }
};

TEST_F(LiveLoad, ThreeHundredFollowersSeeEveryOneOfTwentySavesQuicklyAndTheWindowKeepsPace) {
    const int port = freePort();
    ASSERT_TRUE(w->publicar(port));
    const auto began = Clock::now();

    // The window's saves with the pages published and nobody reading them.
    const std::vector<double> alone = saveTwenty(60);
    double refreshAlone = publisher()->lastRefreshMs();
    clearResults();

    // Clients connect only after the lone round, so that round is measured with nobody reading.
    Followers followers{static_cast<std::uint16_t>(port)};
    ASSERT_TRUE(followers.connectAll());
    followers.start();
    pumpUntil([] { return false; }, 1500); // every client has read the page once
    const std::vector<double> followed = saveTwenty(70);
    const double refreshFollowed = publisher()->lastRefreshMs();
    // Any failure also ends the wait, and the checks below then report it.
    const bool everyone = pumpUntil(
        [&] { return followers.sawEverything() == kClients || followers.failures() > 0; }, 5000);
    // Stopping first joins the thread, which makes pageTimes safe to read.
    followers.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

    const std::vector<double> pages = followers.pageTimes();
    const double p50 = percentile(pages, 0.5), p99 = percentile(pages, 0.99);
    const double saveAlone = median(alone), saveFollowed = median(followed);
    std::printf("[ load ] %d clients, %d saves, %ld requests, %zu pages in %.1f s\n", kClients,
                kResults, followers.requests(), pages.size(), seconds);
    std::printf("[ load ] page p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p99,
                percentile(pages, 1.0));
    std::printf("[ load ] window save median %.2f ms alone, %.2f ms with clients (%.2fx); "
                "snapshot %.2f / %.2f ms\n",
                saveAlone, saveFollowed, saveFollowed / saveAlone, refreshAlone, refreshFollowed);

    EXPECT_TRUE(everyone);
    EXPECT_EQ(followers.failures(), 0);
    EXPECT_EQ(followers.sawEverything(), kClients);
    // Every client must have read at least one page.
    EXPECT_GE(pages.size(), std::size_t(kClients));
    EXPECT_LT(seconds, 60);
    // Timing limits apply only to builds without AddressSanitizer.
    if (kTimed) {
        EXPECT_LE(p99, 50.0);
        EXPECT_LE(saveFollowed, 2 * saveAlone);
    }
}

} // namespace
} // namespace pelagor
