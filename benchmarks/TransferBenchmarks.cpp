// The automatic backup and the competition file of a competition of 1,000 athletes in 8
// disciplines with a result for every announcement, each beside the raw SQLite way of doing the
// same work, in the same iterations. The counter "ratio" is ours over raw.
//   Backup: BackupStore::take (folder, copy, StartList.ini, rename, pruning) vs one
//           sqlite3_backup_step(-1) into a new file.
//   Export: exportCompetition vs ATTACH + CREATE + INSERT … SELECT of the same tables.
//   Import: importCompetition (checks, new id, INI sections) vs ATTACH + INSERT … SELECT.
#include "BenchCompetition.h"
#include "core/TextFile.h"
#include "data/Backups.h"
#include "data/TDM.h"
#include "exchange/CompetitionTransfer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace pelagor {
namespace {

using bench::Clock;
using bench::seconds;
namespace fs = std::filesystem;

double ms(Clock::time_point a, Clock::time_point b) {
    return seconds(a, b) * 1000;
}

void fill(TDM& dm) {
    bench::fillCompetitionWithResults(dm);
    writeTextFile("StartList.ini", {"[1-DIN]", "horaInicio=09:00", "[1-STA]", "horaInicio=12:00"});
}

void run(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void Backup(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fill(dm);
    BackupStore store(dir.path().string());
    double ours = 0, raw = 0;
    int i = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        store.take(BackupReason::Manual, localNow() + std::chrono::seconds(++i));
        const auto t1 = Clock::now();
        const std::string copy = "raw-" + std::to_string(i) + ".db";
        sqlite3 *from = nullptr, *to = nullptr;
        sqlite3_open_v2(kDatabaseFileName, &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open_v2(copy.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
        sqlite3_close(to);
        sqlite3_close(from);
        const auto t2 = Clock::now();
        fs::remove(copy);
        ours += ms(t0, t1);
        raw += ms(t1, t2);
        state.SetIterationTime(ms(t0, t1) / 1000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(fs::file_size(kDatabaseFileName));
    state.counters["raw_ms"] = raw / n;
    state.counters["ratio"] = ours / raw;
}
BENCHMARK(Backup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

const char* const kTables[] = {"Tipos_Apneas", "participantes", "marcas", "resultados",
                               "clasificacion_modalidad"};

void rawExport(const std::string& path) {
    sqlite3* out = nullptr;
    sqlite3_open_v2(path.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    run(out, std::string("ATTACH DATABASE '") + kDatabaseFileName + "' AS origen; BEGIN;");
    run(out, "CREATE TABLE competiciones AS SELECT * FROM origen.competiciones WHERE id = 1");
    for (const char* t : kTables)
        run(out, std::string("CREATE TABLE ") + t + " AS SELECT * FROM origen." + t +
                     " WHERE id_comp = 1");
    run(out, "COMMIT; DETACH DATABASE origen");
    sqlite3_close(out);
}

void ExportCompetition(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    fill(dm);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        exchange::exportCompetition(kDatabaseFileName, 1, "StartList.ini", "ours.pelagor");
        const auto t1 = Clock::now();
        rawExport("raw.db");
        const auto t2 = Clock::now();
        fs::remove("ours.pelagor");
        fs::remove("raw.db");
        ours += ms(t0, t1);
        raw += ms(t1, t2);
        state.SetIterationTime(ms(t0, t1) / 1000);
    }
    state.counters["raw_ms"] = raw / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / raw;
}
BENCHMARK(ExportCompetition)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void ImportCompetition(benchmark::State& state) {
    test::TempDir dir;
    {
        TDM dm;
        fill(dm);
        exchange::exportCompetition(kDatabaseFileName, 1, "StartList.ini", "open.pelagor");
        rawExport("raw.db");
    }
    fs::remove(kDatabaseFileName);
    fs::remove("StartList.ini");
    TDM dm;
    // The raw way writes into an empty data file of its own, as the import's target is.
    fs::copy_file(kDatabaseFileName, "target.db");
    sqlite3* raw = nullptr;
    sqlite3_open_v2("target.db", &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(raw, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    double ours = 0, rawTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::int64_t id = exchange::importCompetition(
            dm.fdCon, "StartList.ini", "open.pelagor", exchange::ExistingCompetition::Replace);
        const auto t1 = Clock::now();
        run(raw, "ATTACH DATABASE 'raw.db' AS otra; BEGIN; INSERT INTO competiciones SELECT * "
                 "FROM otra.competiciones;");
        for (const char* t : kTables)
            run(raw, std::string("INSERT INTO ") + t + " SELECT * FROM otra." + t);
        run(raw, "COMMIT; DETACH DATABASE otra");
        const auto t2 = Clock::now();
        // Both removed again, outside the timing.
        run(raw, "DELETE FROM competiciones");
        for (const char* t : kTables)
            run(raw, std::string("DELETE FROM ") + t + " WHERE id_comp = 1");
        (void)id;
        ours += ms(t0, t1);
        rawTime += ms(t1, t2);
        state.SetIterationTime(ms(t0, t1) / 1000);
    }
    sqlite3_close(raw);
    state.counters["raw_ms"] = rawTime / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / rawTime;
}
BENCHMARK(ImportCompetition)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace pelagor
