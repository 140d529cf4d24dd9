// The workbook of the results of 1,000 athletes in 8 disciplines (8,000 rows), beside the same
// cells written with libxlsxwriter alone from values prepared beforehand, in the same
// iterations. The counter "ratio" is the export's time over the plain writer's.
#include "BenchCompetition.h"
#include "data/TDM.h"
#include "db/Statement.h"
#include "exchange/XlsxExport.h"
#include "exchange/XlsxWriterApi.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelagor {
namespace {

using bench::Clock;
using bench::kAthletes;
using bench::kCodes;
using bench::seconds;

// One row of the results sheet as plain values.
struct PreparedRow {
    // Numbers are doubles because they are written as numeric cells; timed marks hold a fraction
    // of a day.
    double id, announced, realised, penalty, points;
    std::string name, remarks, outcome, card;
};

// The rows of every discipline, read once, in the order the export writes them.
std::vector<std::vector<PreparedRow>> prepare(TDM& dm) {
    std::vector<std::vector<PreparedRow>> sheets;
    // One statement is prepared once, then reset and rebound for each discipline.
    db::Statement read(dm.fdCon,
                       "select r.id_part, p.Nombre, r.Marca_anunciada, r.Tiempo, r.Unidades, "
                       "r.Penal, r.Puntos, r.Observaciones from resultados r join participantes p "
                       "on p.id_comp = r.id_comp and p.id_part = r.id_part where r.id_comp = 1 and "
                       "r.Cod_apnea = ? order by r.Marca_anunciada, r.Tiempo");
    // Reads column c, coerced to Float.
    auto number = [&read](int c) {
        return std::get<double>(db::coerce(read.column(c), db::FieldType::Float));
    };
    for (const auto& code : kCodes) {
        // STA and EST marks are in seconds. For these disciplines both marks come from Tiempo and
        // Unidades divided by 86400, a spreadsheet time, so 150 s becomes 0.001736 and shows as
        // 02:30 under "[mm]:ss". For the other disciplines the marks come from Marca_anunciada and
        // Unidades unchanged.
        const bool timed = code == "STA" || code == "EST";
        read.reset();
        read.bind(1, db::Value{code});
        std::vector<PreparedRow> rows;
        while (read.step())
            rows.push_back({number(0), timed ? number(3) / 86400 : number(2),
                            timed ? number(4) / 86400 : number(4), number(5), number(6),
                            db::displayText(read.column(1)), db::displayText(read.column(7)), "OK",
                            "Blanca"});
        sheets.push_back(std::move(rows));
    }
    return sheets;
}

// Turns any libxlsxwriter error into an exception, which ends the benchmark.
void check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw std::runtime_error("libxlsxwriter failed");
}

// The same workbook written straight through libxlsxwriter: bold frozen headers, the cells,
// the number format of the timed marks, the column widths and the title.
void writePlain(const std::vector<std::vector<PreparedRow>>& sheets, const std::string& path) {
    const exchange::XlsxWriterApi& x = exchange::xlsxWriter();
    lxw_workbook* book = x.workbook_new(path.c_str());
    lxw_format* bold = x.workbook_add_format(book);
    x.format_set_bold(bold);
    lxw_format* duration = x.workbook_add_format(book);
    x.format_set_num_format(duration, "[mm]:ss");
    // Zero-initialised so only the title is set; title is a char array because the field is a
    // non-const char pointer.
    lxw_doc_properties properties{};
    char title[] = "Banco - Resultados";
    properties.title = title;
    x.workbook_set_properties(book, &properties);
    // Ten headers; the tenth column gets a header and a width but no data cells.
    const char* headers[] = {"ID",     "Nombre",        "M.A.",      "M.R.",    "Penal",
                             "Puntos", "Observaciones", "Resultado", "Tarjeta", "Penalizaciones"};
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const bool timed = kCodes[s] == "STA" || kCodes[s] == "EST";
        // A null format leaves the cell in the default format.
        lxw_format* mark = timed ? duration : nullptr;
        lxw_worksheet* sheet = x.workbook_add_worksheet(book, kCodes[s].c_str());
        for (lxw_col_t c = 0; c < 10; ++c)
            check(x.worksheet_write_string(sheet, 0, c, headers[c], bold));
        // Freezes the header row, with no columns frozen.
        x.worksheet_freeze_panes(sheet, 1, 0);
        lxw_row_t r = 1;
        for (const PreparedRow& row : sheets[s]) {
            check(x.worksheet_write_number(sheet, r, 0, row.id, nullptr));
            check(x.worksheet_write_string(sheet, r, 1, row.name.c_str(), nullptr));
            check(x.worksheet_write_number(sheet, r, 2, row.announced, mark));
            check(x.worksheet_write_number(sheet, r, 3, row.realised, mark));
            check(x.worksheet_write_number(sheet, r, 4, row.penalty, nullptr));
            check(x.worksheet_write_number(sheet, r, 5, row.points, nullptr));
            check(x.worksheet_write_string(sheet, r, 6, row.remarks.c_str(), nullptr));
            check(x.worksheet_write_string(sheet, r, 7, row.outcome.c_str(), nullptr));
            check(x.worksheet_write_string(sheet, r, 8, row.card.c_str(), nullptr));
            ++r;
        }
        // Every one of the ten columns gets width 16.
        for (lxw_col_t c = 0; c < 10; ++c)
            check(x.worksheet_set_column(sheet, c, c, 16, nullptr));
    }
    // The file is produced when the workbook is closed, so its result is checked too.
    check(x.workbook_close(book));
}

// The competition and the prepared rows are built once, outside the loop, so the plain side never
// reads the database, while the export reads it on every iteration.
void ResultsWorkbook(benchmark::State& state) {
    test::TempDir dir;
    TDM dm;
    bench::fillCompetitionWithResults(dm);
    const auto prepared = prepare(dm);
    const std::string ours = (std::filesystem::current_path() / "Resultados.xlsx").string();
    const std::string plain = (std::filesystem::current_path() / "Plain.xlsx").string();
    double oursTime = 0, plainTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Each iteration overwrites the same two files; the export is timed from t0 to t1 and the
        // plain writer from t1 to t2.
        exchange::exportarLibroResultados(dm, ours);
        const auto t1 = Clock::now();
        writePlain(prepared, plain);
        const auto t2 = Clock::now();
        oursTime += seconds(t0, t1);
        plainTime += seconds(t1, t2);
        // Only the export's time is reported as the iteration time.
        state.SetIterationTime(seconds(t0, t1));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = benchmark::Counter(oursTime * 1e3 / n);
    state.counters["raw_ms"] = benchmark::Counter(plainTime * 1e3 / n);
    // Reports 0 when the plain writer took no measurable time.
    state.counters["ratio"] = benchmark::Counter(plainTime > 0 ? oursTime / plainTime : 0);
    // Size of the workbook the export last wrote.
    state.counters["bytes"] =
        benchmark::Counter(static_cast<double>(std::filesystem::file_size(ours)));
}
// No iteration count is set, so the library chooses how many to run.
BENCHMARK(ResultsWorkbook)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelagor

BENCHMARK_MAIN();
