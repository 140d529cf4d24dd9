// The overall ranking and the club ranking of a competition of 1,000 athletes in 8 disciplines
// (50 clubs, the best 3 of each counted), beside a raw SQLite GROUP BY of the same sums, in the
// same iterations. The counter "ratio" is the program's time over the raw time.
#include "BenchCompetition.h"
#include "RawEquivalents.h"
#include "data/Rankings.h"
#include "data/TDM.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace pelagor {
namespace {

using bench::Clock;
using bench::seconds;

// Every announcement has its result with points, every athlete a club and a year of birth.
void fillResults(TDM& dm) {
    bench::fillCompetition(dm);
    dm.prepararDatosParticipante();
    db::BatchGuard batch(dm.fdCon);
    dm.fdCon.exec("update participantes set Equipo = 'Club ' || (id_part % 50)");
    dm.fdCon.exec("insert into resultados (id_comp, Cod_apnea, id_part, Unidades, Puntos) "
                  "select 1, Cod_apnea, id_part, Unidades, (id_part * 7 + length(Nombre)) % 200 "
                  "from marcas join participantes using (id_comp, id_part)");
    dm.fdCon.exec("insert into datos_participante (id_comp, id_part, nacimiento) select 1, "
                  "id_part, 1950 + id_part % 60 from participantes");
    batch.commit();
}

// The same sums straight from SQLite: each athlete's best points per discipline (never below
// 0) summed, and each club's best three totals summed; every row stepped and read.
double rawRankings(bench::RawConnection& raw) {
    static const char* const queries[] = {
        "select id_part, sum(best) as total from (select id_part, max(max(Puntos, 0)) as best "
        "from resultados where id_comp = 1 group by id_part, upper(Cod_apnea)) group by id_part "
        "order by total desc, id_part",
        "select Equipo, sum(total), max(total) from (select p.Equipo, t.total, row_number() over "
        "(partition by p.Equipo order by t.total desc) as n from (select id_part, sum(best) as "
        "total from (select id_part, max(max(Puntos, 0)) as best from resultados where id_comp "
        "= 1 group by id_part, upper(Cod_apnea)) group by id_part) t join participantes p on "
        "p.id_comp = 1 and p.id_part = t.id_part where p.Equipo <> '') where n <= 3 group by "
        "Equipo order by 2 desc, 3 desc"};
    double checksum = 0;
    for (const char* sql : queries) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw.db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            checksum += sqlite3_column_double(stmt, 1);
        sqlite3_finalize(stmt);
    }
    return checksum;
}

void OverallAndClubRankings(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fillResults(dm);
    bench::RawConnection raw;
    const db::Value competition{std::int64_t{1}};
    double oursTime = 0, rawTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const RankingInput in = dm.datosRankings(competition);
        const auto overall = overallRanking(in, {});
        const auto clubs = clubRanking(in, {}, std::nullopt, 3);
        benchmark::DoNotOptimize(overall.data());
        benchmark::DoNotOptimize(clubs.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(rawRankings(raw));
        const auto t2 = Clock::now();
        oursTime += seconds(t0, t1);
        rawTime += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
        if (overall.size() != static_cast<std::size_t>(bench::kAthletes) || clubs.size() != 50)
            state.SkipWithError("wrong ranking size");
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = benchmark::Counter(oursTime * 1e3 / n);
    state.counters["raw_ms"] = benchmark::Counter(rawTime * 1e3 / n);
    state.counters["ratio"] = benchmark::Counter(rawTime > 0 ? oursTime / rawTime : 0);
}
BENCHMARK(OverallAndClubRankings)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelagor

BENCHMARK_MAIN();
