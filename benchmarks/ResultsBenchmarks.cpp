// The results of a competition of 1,000 athletes in 8 disciplines: creating the 8,000 result
// rows when the results page is first opened, refreshing them on the next opening, and the
// points of one discipline, each beside the same work done straight on SQLite (one prepared
// statement per row inside one transaction), measured in the same iterations. The counter
// "ratio" is the data module's time over the raw time.
#include "RawEquivalents.h"
#include "data/TDM.h"
#include "db/Statement.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace pelagor {
namespace {

constexpr int kAthletes = 1000;
const std::vector<std::string> kCodes{"CNF", "DBF", "DIN", "DNF", "DYN", "EST", "SPE", "STA"};

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A competition with its announced performances, the data module open on it.
void fillCompetition(TDM& dm) {
    db::BatchGuard batch(dm.fdCon);
    dm.fdCon.exec("delete from tipos_pruebas");
    dm.fdCon.exec("insert into competiciones (id, Nombre) values (1, 'Banco')");
    db::Statement code(dm.fdCon, "insert into Tipos_Apneas values (1, ?)");
    db::Statement cat(dm.fdCon, "insert into tipos_pruebas values (?, ?)");
    for (const auto& c : kCodes) {
        code.reset();
        code.bind(1, db::Value{c});
        code.run();
        cat.reset();
        cat.bind(1, db::Value{c});
        cat.bind(2, db::Value{"Modalidad " + c});
        cat.run();
    }
    db::Statement part(dm.fdCon,
                       "insert into participantes (id_comp, id_part, Nombre) values (1, ?, ?)");
    db::Statement mark(dm.fdCon, "insert into marcas values (1, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= kAthletes; ++i) {
        part.reset();
        part.bind(1, db::Value{std::int64_t{i}});
        part.bind(2, db::Value{"Atleta " + std::to_string(i)});
        part.run();
        for (const auto& c : kCodes) {
            mark.reset();
            mark.bind(1, db::Value{std::int64_t{i}});
            mark.bind(2, db::Value{c});
            mark.bind(3, db::Value{static_cast<double>(50 + i % 150)});
            mark.bind(4, db::Value{std::int64_t{i % 7}});
            mark.bind(5, db::Value{std::int64_t{i % 60}});
            mark.run();
        }
    }
    batch.commit();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
}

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

} // namespace
} // namespace pelagor
