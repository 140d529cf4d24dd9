// The import of an entry list of 1,000 athletes announcing in 8 disciplines from an XLSX
// workbook into an empty competition: reading the workbook, checking every line, matching and
// the one transaction, beside the bare unzip of the same file and the same rows inserted
// straight into SQLite, in the same iterations. The counter "ratio" is the import's time over
// the raw time; "work_ms" is the process's CPU time of the import.
#include "BenchCompetition.h"
#include "data/TDM.h"
#include "db/Statement.h"
#include "exchange/ParticipantImport.h"
#include "exchange/XlsxWriterApi.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace pelagor {
namespace {

using bench::Clock;
using bench::kAthletes;
using bench::kCodes;
constexpr const char* kFile = "inscripciones.xlsx";

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool timed(const std::string& code) {
    return code == "EST" || code == "STA";
}

// The entry list as an organiser's workbook: names, sex, licence, club, and one column per
// discipline (metres, or minutes and seconds as text).
// Written through the program's own loading of libxlsxwriter (QuaZip, linked here for the
// readers, exports minizip's names too).
void writeWorkbook() {
    const exchange::XlsxWriterApi& x = exchange::xlsxWriter();
    lxw_workbook* book = x.workbook_new(kFile);
    lxw_worksheet* sheet = x.workbook_add_worksheet(book, "Inscripciones");
    const char* headers[] = {"Nombre", "Apellidos", "Sexo", "Licencia", "Club"};
    lxw_col_t c = 0;
    for (const char* h : headers)
        x.worksheet_write_string(sheet, 0, c++, h, nullptr);
    for (const auto& code : kCodes)
        x.worksheet_write_string(sheet, 0, c++, code.c_str(), nullptr);
    for (int i = 1; i <= kAthletes; ++i) {
        const auto row = static_cast<lxw_row_t>(i);
        x.worksheet_write_string(sheet, row, 0, ("Atleta " + std::to_string(i)).c_str(), nullptr);
        x.worksheet_write_string(sheet, row, 1, "Pérez García", nullptr);
        x.worksheet_write_string(sheet, row, 2, i % 2 ? "F" : "M", nullptr);
        x.worksheet_write_string(sheet, row, 3, ("FEDAS-" + std::to_string(20000 + i)).c_str(),
                                 nullptr);
        x.worksheet_write_string(sheet, row, 4, "CN Sirena", nullptr);
        c = 5;
        for (const auto& code : kCodes) {
            if (timed(code)) {
                const int s = 120 + i % 300;
                const std::string t = std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") +
                                      std::to_string(s % 60);
                x.worksheet_write_string(sheet, row, c++, t.c_str(), nullptr);
            } else {
                x.worksheet_write_number(sheet, row, c++, 50 + i % 150, nullptr);
            }
        }
    }
    x.workbook_close(book);
}

// Every entry of the zip read into memory, nothing parsed.
std::size_t bareUnzip() {
    QuaZip zip(QString::fromLatin1(kFile));
    zip.open(QuaZip::mdUnzip);
    std::size_t bytes = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile part(&zip);
        part.open(QIODevice::ReadOnly);
        bytes += static_cast<std::size_t>(part.readAll().size());
        part.close();
    }
    return bytes;
}

// The same athletes and announcements inserted straight into SQLite in one transaction.
void rawInsert(sqlite3* db) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* athlete = nullptr;
    sqlite3_stmt* mark = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into participantes (id_comp, id_part, Nombre, Sexo, Licencia, "
                       "Equipo) values (2, ?, ?, ?, ?, 'CN Sirena')",
                       -1, &athlete, nullptr);
    sqlite3_prepare_v2(db, "insert into marcas values (2, ?, ?, ?, ?, ?)", -1, &mark, nullptr);
    for (int i = 1; i <= kAthletes; ++i) {
        const std::string name = "Atleta " + std::to_string(i) + " Pérez García";
        const std::string licence = "FEDAS-" + std::to_string(20000 + i);
        sqlite3_bind_int(athlete, 1, i);
        sqlite3_bind_text(athlete, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(athlete, 3, i % 2 ? "F" : "M", -1, SQLITE_STATIC);
        sqlite3_bind_text(athlete, 4, licence.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(athlete);
        sqlite3_reset(athlete);
        for (const auto& code : kCodes) {
            sqlite3_bind_int(mark, 1, i);
            sqlite3_bind_text(mark, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            const int s = 120 + i % 300;
            if (timed(code))
                sqlite3_bind_null(mark, 3);
            else
                sqlite3_bind_double(mark, 3, 50 + i % 150);
            sqlite3_bind_int(mark, 4, timed(code) ? s / 60 : 0);
            sqlite3_bind_int(mark, 5, timed(code) ? s % 60 : 0);
            sqlite3_step(mark);
            sqlite3_reset(mark);
        }
    }
    sqlite3_finalize(athlete);
    sqlite3_finalize(mark);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void ImportXlsx(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    {
        db::Transaction tx(dm.fdCon);
        dm.fdCon.exec("delete from tipos_pruebas");
        dm.fdCon.exec("insert into competiciones (id, Nombre) values (1, 'Banco'), (2, 'Crudo')");
        for (const auto& code : kCodes) {
            dm.fdCon.exec("insert into tipos_pruebas values ('" + code + "', 'Modalidad " + code +
                          "')");
            dm.fdCon.exec("insert into Tipos_Apneas values (1, '" + code + "')");
        }
        tx.commit();
    }
    dm.qPruebas.close();
    dm.qPruebas.open();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
    dm.QCompeticiones.locate("id", db::Value{std::int64_t{1}});
    writeWorkbook();
    sqlite3* raw = nullptr;
    sqlite3_open_v2(kDatabaseFileName, &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(raw, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);

    double ours = 0, work = 0, rawTime = 0;
    std::size_t imported = 0;
    for (auto _ : state) {
        dm.fdCon.exec("delete from participantes; delete from marcas");
        dm.actualizar();
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        const exchange::Workbook book = exchange::readSpreadsheet(kFile);
        const auto disciplines = exchange::competitionDisciplines(dm);
        const auto layout = exchange::detectLayout(book.sheets.front(), disciplines);
        auto plan = exchange::planImport(book.sheets.front(), layout, disciplines);
        exchange::matchCompetition(dm, plan, exchange::ImportMode::UpdateAndAdd);
        exchange::applyImport(dm, plan, exchange::ImportMode::UpdateAndAdd);
        const double c1 = cpuMs();
        const auto t1 = Clock::now();
        imported = plan.athletes.size();
        benchmark::DoNotOptimize(bareUnzip()); // warm, as the import's own read is
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(bareUnzip());
        rawInsert(raw);
        const auto t3 = Clock::now();
        sqlite3_exec(raw,
                     "delete from participantes where id_comp = 2; delete from marcas where "
                     "id_comp = 2",
                     nullptr, nullptr, nullptr);
        ours += ms(t0, t1);
        work += c1 - c0;
        rawTime += ms(t2, t3);
        state.SetIterationTime(ms(t0, t1) / 1000);
    }
    sqlite3_close_v2(raw);
    const double n = static_cast<double>(state.iterations());
    state.counters["athletes"] = static_cast<double>(imported);
    state.counters["work_ms"] = work / n;
    state.counters["raw_ms"] = rawTime / n;
    state.counters["ratio"] = ours / rawTime;
}
BENCHMARK(ImportXlsx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace pelagor
