// The program killed in the middle of each bulk operation: whatever system call it is about to
// make when it dies, the database passes its integrity check and holds the state before the
// operation, the state after it, or one from which running the operation again gives the state
// after it; and every file is its earlier version or its new one, whole.
#include "KillPoints.h"

#include "core/Discipline.h"
#include "core/IniFile.h"
#include "core/Regional.h"
#include "core/StartListCalc.h"
#include "core/StartListParams.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "demo/DemoData.h"
#include "exchange/CsvExport.h"
#include "support/Sql.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace pelagor::test {
namespace {

namespace fs = std::filesystem;
using db::Value;

// The two competitions of the folder every operation starts from.
constexpr std::int64_t kOpen = 1;   // announced performances, no results yet
constexpr std::int64_t kTrofeo = 2; // with results, whose points are not yet calculated

// At most this many kill points per operation, spread evenly over its system calls; the last
// ones (the commit, the rename) are always among them.
constexpr int kMaxKillPoints = 400;

// A data module over the folder of the working directory with `competition` current.
struct Program {
    TDM dm;
    explicit Program(std::int64_t competition) {
        DM = &dm;
        if (!dm.QCompeticiones.locate("id", Value{competition}))
            throw std::runtime_error("no competition " + std::to_string(competition));
        dm.actualizar();
    }
    ~Program() { DM = nullptr; }
};

StartListTable startList(TDM& dm, const std::string& code) {
    dm.cambiarModalidad(dm.qMarcasStartList, code);
    std::vector<StartListEntry> entries;
    auto& q = dm.qMarcasStartList;
    for (q.first(); !q.eof(); q.next()) {
        StartListEntry e;
        e.idPart = q.asInteger("id_part");
        e.nombre = q.asString("Nombreparticipante");
        if (!q.isNull("Unidades")) e.unidades = q.asFloat("Unidades");
        e.minutos = q.asInteger("Minutos");
        e.segundos = q.asInteger("Segundos");
        entries.push_back(std::move(e));
    }
    const IniFile ini("StartList.ini");
    return computeStartList(
        entries, isTimedDiscipline(code),
        loadStartListParams(ini, seccionParametros(dm.QCompeticiones.asInteger("id"), code)));
}

using Begin = std::function<void()>;

// One bulk operation: the child prepares what the user would have on screen, calls begin()
// where the operation starts, and runs it. Adding an operation is adding a row.
struct Operation {
    const char* name;
    std::function<void(const Begin&)> run;
};

const Operation kOperations[] = {
    {"creating the result rows",
     [](const Begin& begin) {
         Program p(kOpen);
         begin();
         p.dm.crearResultados();
     }},
    {"the score calculation",
     [](const Begin& begin) {
         Program p(kTrofeo);
         p.dm.cambiarModalidad(p.dm.QResultados, "DIN");
         begin();
         p.dm.calcularPuntos();
     }},
    {"deleting a competition",
     [](const Begin& begin) {
         Program p(kTrofeo);
         begin();
         p.dm.QCompeticiones.remove();
     }},
    {"saving StartList.ini",
     [](const Begin& begin) {
         Program p(kOpen);
         begin();
         IniFile ini("StartList.ini");
         StartListParams changed = loadStartListParams(ini, seccionParametros(kOpen, "STA"));
         changed.horaInicio = makeTime(9, 15);
         changed.simultaneo = 3;
         saveStartListParams(ini, seccionParametros(kOpen, "STA"), changed);
         ini.save();
     }},
    {"writing StartList.csv",
     [](const Begin& begin) {
         Program p(kOpen);
         const auto table = startList(p.dm, "STA");
         const std::string name = p.dm.QTiposApnea.asString("Nombre");
         begin();
         exchange::exportarStartList(name, "STA", table.rows, {});
     }},
    {"writing Horario.csv",
     [](const Begin& begin) {
         Program p(kOpen);
         begin();
         exchange::exportarHorario(p.dm, {});
     }},
    {"the classification rebuild",
     [](const Begin& begin) {
         Program p(kTrofeo);
         p.dm.cambiarModalidad(p.dm.QResultados, "DIN");
         p.dm.calcularPuntos();
         begin();
         p.dm.calcularClasificacion("DIN");
     }},
    {"writing the classification file",
     [](const Begin& begin) {
         Program p(kTrofeo);
         p.dm.cambiarModalidad(p.dm.QResultados, "DIN");
         p.dm.calcularPuntos();
         p.dm.calcularClasificacion("DIN");
         p.dm.qClasificacion.setParam("apnea", db::Value{"DIN"});
         p.dm.qClasificacion.open();
         begin();
         exchange::exportarClasificacion(p.dm, exchange::Categoria::Todos, {});
     }},
};

// What a folder holds, as the next start of the program would find it.
struct FolderState {
    std::string database; // integrity check and the rows of every table
    std::map<std::string, std::string> files;
    int leftovers = 0; // temporary files of an interrupted replacement
};

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

FolderState snapshot(const fs::path& folder) {
    FolderState state;
    {
        // Opening the file as the program does rolls back an interrupted transaction.
        db::Connection c;
        c.setDatabase((folder / kDatabaseFileName).string());
        state.database = "integrity: " + query(c, "pragma integrity_check") + "\n";
        db::Statement tables(c,
                             "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
        std::vector<std::string> names;
        while (tables.step())
            names.push_back(db::displayText(tables.column(0)));
        for (const auto& t : names) {
            const int columns =
                std::stoi(query(c, "select count(*) from pragma_table_info('" + t + "')"));
            std::string order;
            for (int i = 1; i <= columns; ++i)
                order += (i > 1 ? "," : "") + std::to_string(i);
            // A history's times differ from run to run; what changed, and how, must not.
            const std::string what =
                t == "historial_resultados"
                    ? "id_comp, Cod_apnea, id_part, campo, anterior, nuevo from " + t +
                          " order by 1, 2, 3, 4, 5, 6"
                    : "* from " + t + " order by " + order;
            state.database += t + ": " + query(c, "select " + what) + "\n";
        }
    }
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kDatabaseFileName, 0) == 0) continue; // the database and its journal
        if (name.find(".tmp-") != std::string::npos) {
            ++state.leftovers;
            continue;
        }
        state.files[name] = readBytes(e.path());
    }
    return state;
}

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        fs::copy_file(e.path(), to / e.path().filename());
}

// Runs `operation` in a child whose working directory is `folder`.
ChildRun runIn(const fs::path& folder, const Operation& operation, int killAt) {
    return runChild(
        [&](const Begin& begin) {
            fs::current_path(folder);
            operation.run(begin);
        },
        killAt);
}

class CrashSafety : public ::testing::Test {
protected:
    static inline TempDir* work = nullptr;
    static inline fs::path fixture;

    // The folder every operation starts from: two competitions, the timing of each discipline,
    // and earlier versions of the exported files.
    static void SetUpTestSuite() {
        work = new TempDir;
        fixture = work->path() / "fixture";
        fs::create_directories(fixture);
        fs::current_path(fixture);
        {
            TDM dm;
            DM = &dm;
            demo::DemoOptions open;
            open.athletes = 30;
            open.name = "Open Indoor Madrid";
            const auto a = demo::createDemoCompetition(dm, open);
            demo::DemoOptions trofeo;
            trofeo.athletes = 20;
            trofeo.results = true;
            trofeo.seed = 7;
            trofeo.name = "Trofeo Ciudad de Gijón";
            const auto b = demo::createDemoCompetition(dm, trofeo);
            dm.fdCon.exec("update resultados set Puntos = null");
            IniFile ini("StartList.ini");
            ini.writeString("Impresora", "Nombre", "Oficina");
            demo::addDemoStartListParams(ini, a);
            demo::addDemoStartListParams(ini, b);
            ini.save();
            dm.QCompeticiones.locate("id", Value{kTrofeo});
            dm.actualizar();
            exchange::exportarHorario(dm, {});
            exchange::exportarStartList(dm.QTiposApnea.asString("Nombre"), "DIN",
                                        startList(dm, "DIN").rows, {});
            DM = nullptr;
        }
        fs::current_path(work->path());
    }
    static void TearDownTestSuite() {
        delete work;
        work = nullptr;
    }
};

TEST_F(CrashSafety, TheFileIsSyncedFullyAndKeepsItsRollbackJournal) {
    db::Connection c;
    c.setDatabase((fixture / kDatabaseFileName).string());
    EXPECT_EQ(query(c, "pragma journal_mode"), "delete");
    EXPECT_EQ(query(c, "pragma synchronous"), "3"); // EXTRA
}

TEST_F(CrashSafety, AKilledOperationLeavesTheStateBeforeItOrAfterItNeverAPart) {
    const fs::path folder = work->path() / "run";
    const FolderState before = [&] {
        copyFolder(fixture, folder);
        return snapshot(folder);
    }();
    ASSERT_EQ(before.database.rfind("integrity: ok\n", 0), 0u);
    for (const auto& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        const auto started = std::chrono::steady_clock::now();
        copyFolder(fixture, folder);
        const ChildRun whole = runIn(folder, operation, kNeverKill);
        ASSERT_EQ(whole.exitCode, 0);
        const FolderState after = snapshot(folder);
        EXPECT_EQ(after.leftovers, 0);
        // The operation must change something, or the test would prove nothing.
        ASSERT_TRUE(after.database != before.database || after.files != before.files);

        const int points = std::min(whole.calls, kMaxKillPoints);
        int wasBefore = 0, wasAfter = 0, resumed = 0, leftovers = 0;
        for (int i = 0; i < points; ++i) {
            // Evenly spread, ending at the last system call.
            const int k = whole.calls - static_cast<int>(static_cast<long long>(points - 1 - i) *
                                                         whole.calls / points);
            copyFolder(fixture, folder);
            const ChildRun killed = runIn(folder, operation, k);
            // A run may make a few system calls fewer than the first one (the sanitizers'
            // allocator maps memory when it needs to): it then finishes before its kill point.
            if (!killed.killed) {
                ASSERT_EQ(killed.exitCode, 0) << "kill point " << k;
            }
            const FolderState state = snapshot(folder);
            const std::string where = "killed before system call " + std::to_string(k) + " of " +
                                      std::to_string(whole.calls) + " (number " +
                                      std::to_string(killed.lastCall) + ")";
            ASSERT_EQ(state.database.rfind("integrity: ok\n", 0), 0u) << where;
            if (state.database == before.database) {
                ++wasBefore;
            } else if (state.database == after.database) {
                ++wasAfter;
            } else {
                // Neither: running it again must give the state of an uninterrupted run.
                ASSERT_EQ(runIn(folder, operation, kNeverKill).exitCode, 0) << where;
                ASSERT_EQ(snapshot(folder).database, after.database) << where;
                ++resumed;
            }
            std::set<std::string> names;
            for (const auto* s : {&before, &after, &state})
                for (const auto& [name, bytes] : s->files)
                    names.insert(name);
            for (const auto& name : names) {
                auto bytesIn = [&](const FolderState& s) {
                    auto it = s.files.find(name);
                    return it == s.files.end() ? std::string("(none)") : it->second;
                };
                const std::string now = bytesIn(state);
                EXPECT_TRUE(now == bytesIn(before) || now == bytesIn(after))
                    << name << " is neither its earlier version nor its new one, " << where;
            }
            if (state.leftovers > 0) {
                // The unfinished new version stays beside the file until the next save of
                // that file, which removes it.
                leftovers += state.leftovers;
                ASSERT_EQ(runIn(folder, operation, kNeverKill).exitCode, 0) << where;
                const FolderState again = snapshot(folder);
                EXPECT_EQ(again.leftovers, 0) << where;
                EXPECT_TRUE(again.files == after.files) << where;
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        std::printf("  %-26s %4d system calls, killed at %4d: database as before %d, as after "
                    "%d, resumed %d; temporary files left and then removed %d; %lld ms\n",
                    operation.name, whole.calls, points, wasBefore, wasAfter, resumed, leftovers,
                    static_cast<long long>(ms));
    }
}

} // namespace
} // namespace pelagor::test
