// The announcer's screen with the real clock for twenty seconds over start groups whose tops
// fall every few seconds, the voice replaced by a recorder: how late each call begins after its
// time (every call is due on a whole second), how often the screen redraws, and the share of one
// core it takes. A measured run, printed as one table; beside it, the same calls computed by a
// plain loop over the clock (the raw way of knowing when a call is due).
#include "app/Announcer.h"
#include "app/Application.h"
#include "core/CallSchedule.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    using namespace pelagor;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;

    // Groups whose tops are whole seconds, 7 s apart, starting 12 s from now: under FEDAS each
    // has calls at -10, -5 … -1, 0, +10 … within the run.
    const QDateTime start = QDateTime::currentDateTime();
    const QTime first = start.time().addSecs(12);
    std::vector<CallGroup> groups;
    for (int g = 0; g < seconds / 7 + 2; ++g) {
        CallGroup group;
        group.order = g + 1;
        const QTime top = first.addSecs(7 * g);
        group.top = makeTime(top.hour(), top.minute(), top.second());
        group.athletes = {{1, "Ana Pérez", false}, {2, "Bea Gil", false}};
        groups.push_back(group);
    }
    std::vector<double> lateness;
    setVoiceHandler([&lateness](const QString&) {
        lateness.push_back(static_cast<double>(QDateTime::currentMSecsSinceEpoch() % 1000));
    });
    QPointer<TPantallaLlamadas> screen =
        new TPantallaLlamadas(QStringLiteral("Banco"), groups, "StartList-banco.ini", "banco");
    screen->show();
    // Read before the application closes the window at its end.
    int redraws = 0;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { redraws = screen->redraws(); });
    const double cpu0 = cpuMs();
    const qint64 wall0 = QDateTime::currentMSecsSinceEpoch();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    QApplication::exec();
    const double cpu = cpuMs() - cpu0;
    const double wall = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - wall0);

    // The raw way: the same groups' calls computed in one pass.
    const double raw0 = cpuMs();
    const auto calls = callsBetween(groups, CallProfile::Fedas, {}, 0, kMsPerDay);
    const double raw = cpuMs() - raw0;
    std::sort(lateness.begin(), lateness.end());
    const double worst = lateness.empty() ? 0 : lateness.back();
    const double median = lateness.empty() ? 0 : lateness[lateness.size() / 2];
    std::printf("| measure | value | goal |\n|---|---:|---|\n");
    std::printf("| calls made in %d s | %zu | |\n", seconds, lateness.size());
    std::printf("| lateness of a call, median | %.0f ms | |\n", median);
    std::printf("| lateness of a call, worst | %.0f ms | ≤ 100 ms %s |\n", worst,
                worst <= 100 ? "✓" : "✗");
    std::printf("| redraws of the screen per second | %.1f | ≥ 4 %s |\n", redraws * 1000.0 / wall,
                redraws * 1000.0 / wall >= 4 ? "✓" : "✗");
    std::printf("| share of one core | %.1f %% | ≤ 5 %% %s |\n", 100.0 * cpu / wall,
                100.0 * cpu / wall <= 5 ? "✓" : "✗");
    std::printf("| computing all %zu calls of the day in one pass (raw) | %.3f ms | |\n",
                calls.size(), raw);
    std::fflush(stdout);
    setVoiceHandler({});
    delete screen.data();
    return 0;
}
