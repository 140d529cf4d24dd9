// A whole competition day at scale: a demo competition of 1,000 athletes in 8 disciplines, the
// real window off screen. The bulk operations are measured beside the same work done straight on
// SQLite (or in plain C++) in the same iterations, as a ratio; every page opening and button is
// timed as the user meets it; and the start to the menu and the peak memory are taken once.
// One table is printed at the end.
#include "RawEquivalents.h"
#include "app/Application.h"
#include "app/Startup.h"
#include "app/TPrincipal.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/StartListCalc.h"
#include "core/StartListParams.h"
#include "data/TDM.h"
#include "demo/DemoData.h"
#include "dialogs/TfIntroResult.h"
#include "exchange/CsvExport.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelagor {
namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds between two steady-clock points, kept as a double so sub-millisecond timings are
// not rounded away; every timing in this file goes through it.
double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Athletes in the demo competition built in main, and the number of plain start-list entries built
// in registerAll.
constexpr int kAthletes = 1000;

// One line of the final table.
struct Row {
    // Both the key in table() and the text printed in the first column.
    std::string what;
    double ours = 0, raw = 0; // ms; raw 0 when there is no raw counterpart
    double goal = 0;          // ratio goal (bulk) or ms goal (pages)
    // True for bulk rows, which pass when ours/raw is at most goal; false rows pass when ours in
    // ms is at most goal.
    bool isRatio = false;
};
// Function-local static, so the map is built on its first use from inside a benchmark body. A name
// noted again keeps only its latest values.
std::map<std::string, Row>& table() {
    static std::map<std::string, Row> t;
    return t;
}
// Names in the order they were first noted, because the map iterates alphabetically; printTable
// walks this list so rows print in run order.
std::vector<std::string>& order() {
    static std::vector<std::string> o;
    return o;
}
// The name is appended to order() only the first time it is seen, so a benchmark that runs again
// replaces its row instead of adding a second line.
void note(const std::string& what, double ours, double raw, double goal, bool isRatio) {
    if (!table().count(what)) order().push_back(what);
    table()[what] = {what, ours, raw, goal, isRatio};
}

// Registers a bulk operation timed beside its raw counterpart in the same iterations.
void bulk(const std::string& what, double goal, std::function<void()> prepare,
          std::function<void()> ours, std::function<void()> rawPrepare, std::function<void()> raw) {
    // The lambda copies the name and all four functions, so callers may pass temporaries. Each
    // iteration runs prepare untimed, times ours, runs rawPrepare untimed, then times raw, so each
    // side starts from a state its own step has set up.
    benchmark::RegisterBenchmark(what.c_str(),
                                 [=](benchmark::State& state) {
                                     double o = 0, r = 0;
                                     for (auto _ : state) {
                                         prepare();
                                         auto t0 = Clock::now();
                                         ours();
                                         auto t1 = Clock::now();
                                         rawPrepare();
                                         auto t2 = Clock::now();
                                         raw();
                                         auto t3 = Clock::now();
                                         o += ms(t0, t1);
                                         r += ms(t2, t3);
                                         // Only our side is reported as the iteration's manual
                                         // time, in seconds (ms / 1000); the raw side reaches the
                                         // output only through the counters.
                                         state.SetIterationTime(ms(t0, t1) / 1000);
                                     }
                                     // Iterations(5) below fixes this at 5, so the means are over
                                     // five runs.
                                     const double n = static_cast<double>(state.iterations());
                                     state.counters["raw_ms"] = r / n;
                                     // Computed from the sums; n cancels, so this equals the ratio
                                     // of the means.
                                     state.counters["ratio"] = o / r;
                                     // Stored as per-iteration means in ms with isRatio set, so
                                     // printTable judges this row by ours/raw against goal.
                                     note(what, o / n, r / n, goal, true);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}

// Registers a page opening or a button, timed with the events it causes.
void page(const std::string& what, std::function<void()> prepare, std::function<void()> act) {
    // Same shape as bulk, but with no raw side.
    benchmark::RegisterBenchmark(what.c_str(),
                                 [=](benchmark::State& state) {
                                     double o = 0;
                                     for (auto _ : state) {
                                         prepare();
                                         // Flushes the events prepare left queued, such as a page
                                         // switch, before t0 so they are not charged to act.
                                         QApplication::processEvents();
                                         auto t0 = Clock::now();
                                         act();
                                         // Kept inside the timed span so the repaints and queued
                                         // slots that act triggers are counted with it.
                                         QApplication::processEvents();
                                         auto t1 = Clock::now();
                                         o += ms(t0, t1);
                                         state.SetIterationTime(ms(t0, t1) / 1000);
                                     }
                                     // Every page gets raw 0 and a 50 ms goal, so printTable uses
                                     // its no-raw layout for it.
                                     note(what, o / static_cast<double>(state.iterations()), 0, 50,
                                          false);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}

// The same bytes written the plain way with the same durability as the program's files: a
// temporary file, synced, renamed over the target, the folder synced.
void writePlain(const char* path, const std::vector<std::string>& lines) {
    // Starts with the UTF-8 byte order mark and ends each line with CRLF; for the lines "a" and
    // "b" this gives 3 + 3 + 3 = 9 bytes.
    std::string bytes = "\xEF\xBB\xBF";
    for (const auto& l : lines) {
        bytes += l;
        bytes += "\r\n";
    }
    // Writing a sibling ".tmp" file and renaming it over the target replaces the target whole.
    const std::string temp = std::string(path) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // fsync comes before the rename, so the bytes are on disk before the name points at them.
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
    std::rename(temp.c_str(), path);
    // After the rename the current directory is synced, which makes the rename itself durable; the
    // callers here pass the relative path "plano.csv".
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
}

// Selects by the visible text. When the code is absent, findText gives -1, and Qt then leaves the
// box with no current item.
void selectCode(QComboBox* box, const char* code) {
    box->setCurrentIndex(box->findText(QString::fromLatin1(code)));
}

// CPU time of the whole process in ms; unlike wall-clock time, it leaves out the time spent
// waiting for disk syncs.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Results entered by keyboard in start order on the results page of a discipline of 1,000
// rows: the realised value typed, "Guardar y siguiente" pressed, per athlete; beside the raw
// save of the same rows, each in its own transaction with its history line. The work (the
// process's CPU time) is given beside the time on the clock, which includes the disk's syncs.
void saveAndNext(TPrincipal& w, TDM& dm, bench::RawConnection& raw) {
    // Used as the registered name and as the prefix of the two rows noted below.
    const std::string what = "Guardar y siguiente (por atleta, 1.000 filas)";
    benchmark::RegisterBenchmark(what.c_str(),
                                 [&w, &dm, &raw, what](benchmark::State& state) {
                                     // Each iteration saves 20 athletes, and every reported figure
                                     // is divided by this to give a per-athlete time.
                                     constexpr int kSteps = 20;
                                     double wall = 0, work = 0, rawWall = 0;
                                     // Makes the typed value differ between iterations: round 1
                                     // types announced + 1, round 5 types announced + 0.
                                     int round = 0;
                                     for (auto _ : state) {
                                         // The hub, the results page and DIN are set again on
                                         // every iteration, so the dialog opens on the first DIN
                                         // row wherever the previous iteration stopped.
                                         w.BCompeticionesClick();
                                         w.BResultados->click();
                                         selectCode(w.CBModalidadResultados, "DIN");
                                         // The cursor goes to the first row before abrir, so entry
                                         // starts with the first athlete in start order.
                                         dm.QResultados.first();
                                         fIntroResult->abrir(dm.QResultados, QStringLiteral("DIN"));
                                         QApplication::processEvents();
                                         ++round;
                                         const auto t0 = Clock::now();
                                         const double c0 = cpuMs();
                                         for (int i = 0; i < kSteps; ++i) {
                                             // The announced mark is read from the dialog and
                                             // typed back with the round's offset as the realised
                                             // mark.
                                             const double announced =
                                                 fIntroResult->EMA->text().toDouble();
                                             fIntroResult->RBOk->setChecked(true);
                                             fIntroResult->NBMR->setValue(announced + round % 5);
                                             // The save advances the dialog to the next row;
                                             // processEvents runs the save's follow-up work inside
                                             // the timed span.
                                             fIntroResult->BGuardarSiguiente->click();
                                             QApplication::processEvents();
                                         }
                                         const double c1 = cpuMs();
                                         const auto t1 = Clock::now();
                                         // Closing the dialog falls between the two timed spans,
                                         // so neither side is charged for it.
                                         fIntroResult->BcancelarClick();
                                         const auto t2 = Clock::now();
                                         for (int i = 0; i < kSteps; ++i)
                                             bench::rawSaveResult(raw, 1 + i, 100.0 + round + i);
                                         const auto t3 = Clock::now();
                                         // Per-athlete times summed over iterations; they are
                                         // divided by n at the end.
                                         wall += ms(t0, t1) / kSteps;
                                         work += (c1 - c0) / kSteps;
                                         rawWall += ms(t2, t3) / kSteps;
                                         state.SetIterationTime(ms(t0, t1) / 1000 / kSteps);
                                     }
                                     const double n = static_cast<double>(state.iterations());
                                     state.counters["work_ms"] = work / n;
                                     state.counters["raw_ms"] = rawWall / n;
                                     state.counters["ratio"] = wall / rawWall;
                                     // The clock row has raw > 0 and isRatio false, so printTable
                                     // shows the ratio but judges ours against 16 ms; the work row
                                     // has no raw side.
                                     note(what + " (reloj)", wall / n, rawWall / n, 16, false);
                                     note(what + " (trabajo)", work / n, 0, 16, false);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}

// Registers every benchmark in the order in which they run and print.
void registerAll(TPrincipal& w, TDM& dm, bench::RawConnection& raw) {
    // Static because rawResults captures it by reference and runs after registerAll has returned.
    static std::vector<std::string> codes;
    for (const auto& d : demo::demoDisciplines())
        codes.emplace_back(d.code);
    // Shared as the raw side of both results-table benchmarks below.
    auto rawResults = [&raw] { bench::rawCreateOrRefreshResults(raw, codes); };
    bulk(
        "Crear 8.000 filas de resultados", 2,
        [&dm] {
            // Clearing the table and reloading the data module makes crearResultados build all
            // rows from scratch; rawPrepare clears it again because our run has just refilled it.
            dm.fdCon.exec("delete from resultados");
            dm.actualizar();
        },
        [&dm] { dm.crearResultados(); }, [&dm] { dm.fdCon.exec("delete from resultados"); },
        rawResults);
    bulk(
        "Refrescar 8.000 filas de resultados", 2,
        [&dm] {
            // Each side adds 1 to the announced units in marcas before it runs, so both refresh
            // changed marks rather than a table that is already current.
            dm.fdCon.exec("update marcas set Unidades = Unidades + 1");
            dm.actualizar();
        },
        [&dm] { dm.crearResultados(); },
        [&dm] { dm.fdCon.exec("update marcas set Unidades = Unidades + 1"); }, rawResults);
    bulk(
        "Calcular Resultados (1.000 filas)", 2,
        [&dm] {
            // The units change before scoring, and cambiarModalidad reopens the results on DIN, so
            // calcularPuntos has fresh values to score.
            dm.fdCon.exec("update resultados set Unidades = Unidades + 1");
            dm.cambiarModalidad(dm.QResultados, "DIN");
        },
        [&dm] { dm.calcularPuntos(); },
        [&dm] { dm.fdCon.exec("update resultados set Unidades = Unidades + 1"); },
        [&raw] { bench::rawScore(raw); });
    // The same under AIDA, with penalty codes on one result in ten, a third of them
    // disqualifying; the rule set goes back to the house rule after each iteration.
    const db::Value competition{std::int64_t{1}};
    // Every tenth DIN result (ids 10, 20 … 1000, 100 rows) gets one penalty: DQSP for ids that are
    // multiples of 30 (33 rows), TURN for the rest. INSERT OR IGNORE leaves the rows already there
    // on later iterations.
    auto aida = [&dm, competition] {
        dm.fdCon.exec("CREATE TABLE IF NOT EXISTS penalizaciones_resultado (id_comp INTEGER NOT "
                      "NULL, Cod_apnea VARCHAR(6) NOT NULL, id_part INTEGER NOT NULL, codigo "
                      "VARCHAR(20) NOT NULL, veces INTEGER NOT NULL, PRIMARY KEY (id_comp, "
                      "Cod_apnea, id_part, codigo))");
        dm.fdCon.exec("INSERT OR IGNORE INTO penalizaciones_resultado SELECT id_comp, Cod_apnea, "
                      "id_part, CASE WHEN id_part % 30 = 0 THEN 'DQSP' ELSE 'TURN' END, 1 FROM "
                      "resultados WHERE Cod_apnea = 'DIN' AND id_part % 10 = 0");
        dm.setRuleSet(competition, "AIDA");
        dm.fdCon.exec("update resultados set Unidades = Unidades + 1");
        dm.cambiarModalidad(dm.QResultados, "DIN");
    };
    bulk(
        "Calcular Resultados AIDA (1.000 filas)", 2, aida, [&dm] { dm.calcularPuntos(); },
        [&dm, competition] {
            // The rule set goes back to "Pelagor" before the raw side runs, so later benchmarks
            // also start under it.
            dm.setRuleSet(competition, "Pelagor");
            dm.fdCon.exec("update resultados set Unidades = Unidades + 1");
        },
        [&raw] { bench::rawScoreAida(raw); });
    // Registered here so its rows print between scoring and classification.
    saveAndNext(w, dm, raw);
    bulk(
        "Reconstruir la clasificación (1.000 atletas)", 3,
        [&dm] { dm.fdCon.exec("update resultados set Puntos = Puntos + 1"); },
        [&dm] { dm.calcularClasificacion("DIN"); },
        [&dm] { dm.fdCon.exec("update resultados set Puntos = Puntos + 1"); },
        [&raw] { bench::rawClassification(raw); });

    // The start-list computation over plain rows, beside formatting the same texts in C++.
    static std::vector<StartListEntry> entries;
    // Units are 25 + i % 200, so athlete 201 gets 26.
    for (int i = 1; i <= kAthletes; ++i)
        entries.push_back({i, "Atleta " + std::to_string(i), 25.0 + i % 200, 0, 0});
    static StartListParams params;
    params.simultaneo = 2;
    bulk(
        "Cálculo de la start list (1.000 atletas)", 2, [] {},
        [] { benchmark::DoNotOptimize(computeStartList(entries, false, params)); }, [] {},
        [] {
            // The raw side formats seven texts per entry: a number idPart / 2 + 1, the name, the
            // units at their shortest, column 3 left empty, and three times.
            std::vector<std::array<std::string, 7>> rows;
            rows.reserve(entries.size());
            char buf[16];
            for (const auto& e : entries) {
                std::array<std::string, 7> r;
                r[0] = std::to_string(e.idPart / 2 + 1);
                r[1] = e.nombre;
                r[2] = formatShortest(*e.unidades);
                // Columns 4 to 6 get hours 12, 13 and 14, with idPart % 60 as the minutes; id 75
                // gives "12:15", "13:15" and "14:15".
                for (int c = 4; c < 7; ++c) {
                    std::snprintf(buf, sizeof buf, "%02d:%02d", (8 + c) % 24,
                                  static_cast<int>(e.idPart % 60));
                    r[static_cast<std::size_t>(c)] = buf;
                }
                rows.push_back(std::move(r));
            }
            benchmark::DoNotOptimize(rows);
        });

    // The files, each beside writing the same bytes with fwrite (no sync, no rename).
    bulk(
        "Exportar StartList.csv", 2, [&w] {},
        [&w] {
            // The raw side writes the lines produced by the same CSV line builder through
            // writePlain, so the gap is the exporter's own handling of the file.
            exchange::exportarStartList(w.LStartListModalExt->text().toStdString(), "DIN",
                                        w.startListTableRows(), {});
        },
        [] {},
        [&w] {
            writePlain("plano.csv",
                       exchange::startListCsvLines(w.LStartListModalExt->text().toStdString(),
                                                   "DIN", w.startListTableRows()));
        });
    bulk(
        "Exportar Horario.csv", 2, [] {}, [&dm] { exchange::exportarHorario(dm, {}); }, [] {},
        [&dm] { writePlain("plano.csv", exchange::horarioCsvLines(dm)); });
    bulk(
        "Exportar la clasificación", 2, [] {},
        [&dm] { exchange::exportarClasificacion(dm, exchange::Categoria::Todos, {}); }, [] {},
        [&dm] {
            writePlain("plano.csv",
                       exchange::clasificacionCsvLines(dm, exchange::Categoria::Todos));
        });

    // Pages and buttons as the user meets them.
    auto home = [&w] { w.BMenuInicialClick(); };
    auto hub = [&w] { w.BCompeticionesClick(); };
    page("Página Competiciones", home, [&w] { w.BCompeticiones->click(); });
    page("Página Modalidades", hub, [&w] { w.BCompTiposApnea->click(); });
    page("Página Participantes (1.000)", hub, [&w] { w.BCompPart->click(); });
    page(
        "Página Marcas Anunciadas", [&w] { w.BParticipantesClick(); },
        [&w] { w.BPartMarcasAnunciadas->click(); });
    page(
        "Cambiar modalidad en Marcas", [&w] { selectCode(w.CBModalidadMarcas, "DIN"); },
        [&w] { selectCode(w.CBModalidadMarcas, "STA"); });
    page("Página Start List", hub, [&w] { w.BStartList->click(); });
    page(
        "Cambiar modalidad en Start List", [&w] { selectCode(w.CBModalidadStartList, "DIN"); },
        [&w] { selectCode(w.CBModalidadStartList, "STA"); });
    // Each page's prepare opens the page it starts from, so the button's click is what gets timed.
    page(
        "Modificar condiciones", [&w] { w.BStartListClick(); },
        [&w] { w.BCambiarStartList->click(); });
    page(
        "Aplicar cambios", [&w] { w.BCambiarStartListClick(); }, [&w] { w.BAply->click(); });
    page("Página Resultados (refresco de 8.000 filas)", hub, [&w] { w.BResultados->click(); });
    page(
        "Cambiar modalidad en Resultados", [&w] { selectCode(w.CBModalidadResultados, "DIN"); },
        [&w] { selectCode(w.CBModalidadResultados, "STA"); });
    page(
        "Calcular Resultados", [&w] { selectCode(w.CBModalidadResultados, "DIN"); },
        [&w] { w.BcalcularResultados->click(); });
    page(
        "Orden por resultado", [&w] { w.RBOrdenStartList->setChecked(true); },
        [&w] { w.RBOrdenResultado->click(); });
    page("Página Clasificaciones", hub, [&w] { w.BClasificaciones->click(); });
    page(
        "Cambiar modalidad en Clasificaciones",
        [&w] { selectCode(w.CBClasificacionModalidad, "DIN"); },
        [&w] { selectCode(w.CBClasificacionModalidad, "STA"); });
    page(
        "Categoría Femenina", [&w] { w.RBTodos->setChecked(true); },
        [&w] { w.RBFemenina->click(); });
}

// Table rows use three layouts: ratio rows judged by ours/raw, rows with a raw counterpart judged
// in ms with the ratio shown, and rows with ms only. Two one-off rows measured in main follow
// them.
void printTable(double startToMenu, double peakMb) {
    std::printf("\n| operation | Pelagor | raw | ratio | goal |\n|---|---:|---:|---:|---|\n");
    for (const auto& name : order()) {
        const Row& r = table()[name];
        if (r.isRatio)
            std::printf("| %s | %.1f ms | %.1f ms | %.2f | ≤ %.0f× %s |\n", r.what.c_str(), r.ours,
                        r.raw, r.ours / r.raw, r.goal, r.ours / r.raw <= r.goal ? "✓" : "✗");
        else if (r.raw > 0)
            std::printf("| %s | %.1f ms | %.1f ms | %.2f | ≤ %.0f ms %s |\n", r.what.c_str(),
                        r.ours, r.raw, r.ours / r.raw, r.goal, r.ours <= r.goal ? "✓" : "✗");
        else
            std::printf("| %s | %.1f ms | | | ≤ %.0f ms %s |\n", r.what.c_str(), r.ours, r.goal,
                        r.ours <= r.goal ? "✓" : "✗");
    }
    std::printf("| Inicio hasta el menú | %.0f ms | | | ≤ 300 ms %s |\n", startToMenu,
                startToMenu <= 300 ? "✓" : "✗");
    std::printf("| Memoria máxima (competición abierta) | %.0f MB | | | ≤ 150 MB %s |\n", peakMb,
                peakMb <= 150 ? "✓" : "✗");
}

} // namespace
} // namespace pelagor

int main(int argc, char** argv) {
    using namespace pelagor;
    // Uses the offscreen platform unless the caller chose another, so the real window runs without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::TempDir dir;
    {
        // The competition is written first, by another connection, as the organiser's file.
        TDM maker;
        // 1,000 athletes in every discipline, with results, written by a separate TDM whose scope
        // ends before the application starts.
        demo::DemoOptions options;
        options.athletes = kAthletes;
        options.everyDiscipline = true;
        options.results = true;
        const auto competition = demo::createDemoCompetition(maker, options);
        IniFile ini("StartList.ini");
        demo::addDemoStartListParams(ini, competition);
        ini.save();
    }
    // Taken before the Application is built, so the start time includes Qt's setup, the creation
    // of the objects and the first pass of events.
    const auto start = Clock::now();
    Application app(argc, argv);
    if (!createApplicationObjects()) return 1;
    QApplication::processEvents();
    const double startToMenu = ms(start, Clock::now());
    bench::RawConnection raw;
    // Registered before Initialize, so the library's command-line filter applies to these
    // benchmarks.
    registerAll(*Principal, *DM, raw);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    struct rusage usage {};
    // On Linux ru_maxrss is in kilobytes, so /1024 gives MB; it is read after every benchmark, so
    // it is the peak for the whole run.
    getrusage(RUSAGE_SELF, &usage);
    printTable(startToMenu, static_cast<double>(usage.ru_maxrss) / 1024.0);
    // The benchmark bodies hold references to these objects, so they are destroyed only after the
    // run and the table.
    destroyApplicationObjects();
    benchmark::Shutdown();
    return 0;
}
