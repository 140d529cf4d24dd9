// The results of a competition of 1,000 athletes in 8 disciplines: creating the 8,000 result
// rows when the results page is first opened, refreshing them on the next opening, and the
// points of one discipline, each beside the same work done straight on SQLite (one prepared
// statement per row inside one transaction), measured in the same iterations. The counter
// "ratio" is the data module's time over the raw time.
#include "BenchCompetition.h"
#include "RawEquivalents.h"
#include "data/TDM.h"
#include "db/Statement.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace pelagor {
namespace {

using bench::Clock;
using bench::fillCompetition;
using bench::kAthletes;
using bench::kCodes;
using bench::seconds;

// Times the data module's way and the raw way in the same iterations, each after its own
// preparation (not timed), and reports both and their ratio.
template <typename PrepareOurs, typename Ours, typename PrepareRaw, typename Raw>
void timeBeside(benchmark::State& state, PrepareOurs prepareOurs, Ours ours, PrepareRaw prepareRaw,
                Raw raw) {
    double oursTime = 0, rawTime = 0;
    for (auto _ : state) {
        prepareOurs();
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        prepareRaw();
        auto t2 = Clock::now();
        raw();
        auto t3 = Clock::now();
        oursTime += seconds(t0, t1);
        rawTime += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = benchmark::Counter(oursTime * 1e3 / n);
    state.counters["raw_ms"] = benchmark::Counter(rawTime * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(rawTime > 0 ? oursTime / rawTime : 0);
}

// First opening: 8,000 rows created (the rows are removed between iterations).
void ResultsFirstOpening(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fillCompetition(dm);
    bench::RawConnection raw;
    timeBeside(
        state,
        [&] {
            dm.fdCon.exec("delete from resultados");
            dm.actualizar(); // the page's reopening of the competition is not part of the loop
        },
        [&] { dm.crearResultados(); }, [&] { dm.fdCon.exec("delete from resultados"); },
        [&] { bench::rawCreateOrRefreshResults(raw, kCodes); });
}
BENCHMARK(ResultsFirstOpening)->UseManualTime()->Unit(benchmark::kMillisecond);

// Later openings: the 8,000 rows exist, the announced values are written again.
void ResultsRefresh(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fillCompetition(dm);
    bench::RawConnection raw;
    dm.actualizar();
    dm.crearResultados();
    // Every announcement changes, so that every row is written on both sides.
    auto change = [&] { dm.fdCon.exec("update marcas set Unidades = Unidades + 1"); };
    timeBeside(
        state,
        [&] {
            change();
            dm.actualizar();
        },
        [&] { dm.crearResultados(); }, change,
        [&] { bench::rawCreateOrRefreshResults(raw, kCodes); });
}
BENCHMARK(ResultsRefresh)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Calcular Resultados" on a discipline of 1,000 rows, every row's points changing.
void CalcularPuntos(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fillCompetition(dm);
    bench::RawConnection raw;
    dm.actualizar();
    dm.crearResultados();
    dm.fdCon.exec("update resultados set Resultado = 1, Unidades = 60");
    dm.cambiarModalidad(dm.QResultados, "DIN");
    auto change = [&] { dm.fdCon.exec("update resultados set Unidades = Unidades + 1"); };
    timeBeside(
        state,
        [&] {
            change();
            dm.actualizarResultados();
        },
        [&] { dm.calcularPuntos(); }, change, [&] { bench::rawScore(raw); });
}
BENCHMARK(CalcularPuntos)->UseManualTime()->Unit(benchmark::kMillisecond);

// The classification of a discipline of 1,000 athletes: the first rebuild (rows created) and
// a second one (rows updated), beside one INSERT … SELECT … ON CONFLICT DO UPDATE.
void ClassificationRebuild(benchmark::State& state) {
    const bool second = state.range(0) == 1;
    test::TempDir dir;
    TDM dm;
    fillCompetition(dm);
    bench::RawConnection raw;
    dm.actualizar();
    dm.crearResultados();
    dm.fdCon.exec("update resultados set Resultado = 1, Unidades = 60 + id_part % 50, Puntos = "
                  "60 + id_part % 50");
    // Before each timed rebuild: no rows yet (first), or rows from a rebuild of other points.
    auto prepare = [&](auto rebuild) {
        if (!second) {
            dm.fdCon.exec("delete from clasificacion_modalidad");
            return;
        }
        dm.fdCon.exec("update resultados set Puntos = Puntos + 1");
        rebuild();
        dm.fdCon.exec("update resultados set Puntos = Puntos + 1");
    };
    auto ours = [&] { dm.calcularClasificacion("DIN"); };
    auto rawWay = [&] { bench::rawClassification(raw); };
    timeBeside(
        state, [&] { prepare(ours); }, ours, [&] { prepare(rawWay); }, rawWay);
}
BENCHMARK(ClassificationRebuild)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("second")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One result saved at a time, as the result dialog or a grid saves it: 200 saves of a remark.
// Beside it, the same saves straight on SQLite, once as a plain UPDATE in its own commit and
// once with the checks the program makes against a lost update (the write lock taken first,
// the file's identity, the column compared with what was read, the row read back). Syncs are
// off on both sides so that the figures show the work, not the disk; "checks" is the second
// raw way over the first.
void SaveOneRowAtATime(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fillCompetition(dm);
    bench::RawConnection raw;
    dm.actualizar();
    dm.crearResultados();
    dm.cambiarModalidad(dm.QResultados, "DIN");
    dm.fdCon.exec("PRAGMA synchronous = OFF");
    raw.exec("PRAGMA synchronous = OFF");
    constexpr int kSaves = 200;
    int round = 0;
    auto remark = [&](int i) { return "r" + std::to_string(round) + "-" + std::to_string(i); };
    sqlite3_stmt* plain = nullptr;
    sqlite3_stmt* guarded = nullptr;
    sqlite3_stmt* back = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "update resultados set Observaciones = ? where id_comp = 1 and Cod_apnea "
                       "= 'DIN' and id_part = ?",
                       -1, &plain, nullptr);
    sqlite3_prepare_v2(raw.db,
                       "update resultados set Observaciones = ? where id_comp = 1 and Cod_apnea "
                       "= 'DIN' and id_part = ? and Observaciones is ?",
                       -1, &guarded, nullptr);
    sqlite3_prepare_v2(raw.db,
                       "select * from resultados where id_comp = 1 and Cod_apnea = 'DIN' and "
                       "id_part = ?",
                       -1, &back, nullptr);
    double oursTime = 0, plainTime = 0, checkedTime = 0;
    for (auto _ : state) {
        ++round;
        dm.QResultados.refresh(); // the raw saves of the last round changed the rows
        auto t0 = Clock::now();
        for (int i = 1; i <= kSaves; ++i) {
            dm.QResultados.setRecNo(i);
            dm.QResultados.edit();
            dm.QResultados.setValue("Observaciones", db::Value{remark(i)});
            dm.QResultados.post();
        }
        auto t1 = Clock::now();
        ++round;
        for (int i = 1; i <= kSaves; ++i) {
            const std::string text = remark(i);
            sqlite3_bind_text(plain, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(plain, 2, i);
            sqlite3_step(plain);
            sqlite3_reset(plain);
        }
        auto t2 = Clock::now();
        ++round;
        for (int i = 1; i <= kSaves; ++i) {
            const std::string text = remark(i);
            const std::string before = "r" + std::to_string(round - 1) + "-" + std::to_string(i);
            raw.exec("BEGIN IMMEDIATE");
            struct stat st {};
            ::stat("pelagorData.db", &st);
            sqlite3_bind_text(guarded, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(guarded, 2, i);
            sqlite3_bind_text(guarded, 3, before.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(guarded);
            sqlite3_reset(guarded);
            sqlite3_bind_int(back, 1, i);
            while (sqlite3_step(back) == SQLITE_ROW) {
            }
            sqlite3_reset(back);
            raw.exec("COMMIT");
        }
        auto t3 = Clock::now();
        oursTime += seconds(t0, t1);
        plainTime += seconds(t1, t2);
        checkedTime += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    sqlite3_finalize(plain);
    sqlite3_finalize(guarded);
    sqlite3_finalize(back);
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = benchmark::Counter(oursTime * 1e3 / n);
    state.counters["raw_ms"] = benchmark::Counter(plainTime * 1e3 / n);
    state.counters["raw_checked_ms"] = benchmark::Counter(checkedTime * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(plainTime > 0 ? oursTime / plainTime : 0);
    state.counters["checks"] = benchmark::Counter(plainTime > 0 ? checkedTime / plainTime : 0);
}
BENCHMARK(SaveOneRowAtATime)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelagor
