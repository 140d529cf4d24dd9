// Opening the start-list page for one discipline of 1,000 athletes in the real window (off
// screen), beside a plain baseline measured in the same run: the same rows read with one
// sqlite3 statement and their texts put into a QTableWidget of the same size. The ratio of
// the two is printed at the end.
#include "app/Application.h"
#include "app/Startup.h"
#include "app/TPrincipal.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

namespace pelagor {
namespace {

constexpr int kAthletes = 1000;

void seed(TDM& dm) {
    db::BatchGuard batch(dm.fdCon);
    dm.fdCon.exec("insert into competiciones (id, Nombre) values (1, 'Banco de pruebas')");
    dm.fdCon.exec("insert into Tipos_Apneas values (1, 'DIN')");
    for (int i = 1; i <= kAthletes; ++i) {
        const auto n = std::to_string(i);
        dm.fdCon.exec("insert into participantes (id_comp, id_part, Nombre) values (1, " + n +
                      ", 'Atleta " + n + "')");
        dm.fdCon.exec("insert into marcas values (1, " + n + ", 'DIN', " +
                      std::to_string(25 + (i * 37) % 200) + ".5, 0, 0)");
    }
    batch.commit();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
}

void OpenStartListPage(benchmark::State& state) {
    TPrincipal& w = *Principal;
    // Two lanes and a pause every hour, so that groups and pause rows are both written.
    w.BStartListClick();
    w.NBSimultaneo2->setValue(2);
    w.TEPausaCada->setTime(QTime(1, 0));
    for (auto _ : state) {
        w.BCompeticionesClick();
        w.BStartListClick();
        QApplication::processEvents();
    }
    if (w.TabControl1->currentWidget() != w.TIStartList ||
        w.StrGridStartList->rowCount() < kAthletes)
        state.SkipWithError("the start list did not open");
}

std::string hhmm(int minutes) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return text;
}

// The same rows through one prepared statement, and the same number of texts in a table.
void RawSelectAndTable(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(kDatabaseFileName, &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "select p.Nombre, m.Unidades, m.Minutos, m.Segundos from marcas m "
                       "left join participantes p on p.id_comp = m.id_comp and "
                       "p.id_part = m.id_part where m.id_comp = ?1 and m.Cod_apnea = ?2 "
                       "order by m.Unidades, m.Minutos, m.Segundos",
                       -1, &stmt, nullptr);
    QTableWidget table(0, 7);
    table.verticalHeader()->hide();
    table.resize(756, 560);
    table.show();
    QApplication::processEvents();
    for (auto _ : state) {
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, 1);
        sqlite3_bind_text(stmt, 2, "DIN", -1, SQLITE_STATIC);
        table.setUpdatesEnabled(false);
        table.setRowCount(0);
        table.setRowCount(kAthletes);
        int row = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            char distance[32];
            std::snprintf(distance, sizeof distance, "%g", sqlite3_column_double(stmt, 1));
            char announced[8];
            std::snprintf(announced, sizeof announced, "%02d:%02d", sqlite3_column_int(stmt, 2),
                          sqlite3_column_int(stmt, 3));
            const int top = 8 * 60 + 30 + (row / 2) * 10;
            const std::string texts[7] = {std::to_string(row / 2 + 1),
                                          name ? name : "",
                                          distance,
                                          announced,
                                          hhmm(top - 48),
                                          hhmm(top - 3),
                                          hhmm(top)};
            for (int c = 0; c < 7; ++c)
                table.setItem(row, c, new QTableWidgetItem(QString::fromStdString(texts[c])));
            ++row;
        }
        table.setUpdatesEnabled(true);
        QApplication::processEvents();
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

BENCHMARK(OpenStartListPage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RawSelectAndTable)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the runs as usual, then the page's time as a multiple of the baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                mMs[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto page = mMs.find("OpenStartListPage");
        const auto raw = mMs.find("RawSelectAndTable");
        if (page != mMs.end() && raw != mMs.end() && raw->second > 0)
            std::printf("Opening the start-list page, %d athletes: %.2f ms; baseline %.2f ms; "
                        "ratio %.2f\n",
                        kAthletes, page->second, raw->second, page->second / raw->second);
    }

private:
    std::map<std::string, double> mMs;
};

} // namespace
} // namespace pelagor

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    pelagor::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    pelagor::test::TempDir dir;
    if (!pelagor::createApplicationObjects()) return 1;
    pelagor::seed(*pelagor::DM);
    pelagor::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    pelagor::destroyApplicationObjects();
    benchmark::Shutdown();
    return 0;
}
