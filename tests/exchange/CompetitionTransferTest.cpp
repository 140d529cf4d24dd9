// One competition carried to another data folder: every row and its StartList.ini sections
// back exactly, a second import refused or replacing, and files that are not ours refused.
#include "exchange/CompetitionTransfer.h"

#include "core/Errors.h"
#include "core/FileHelpers.h"
#include "core/IniFile.h"
#include "data/DataFixture.h"
#include "db/Statement.h"
#include "demo/DemoData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace pelagor {
namespace {

namespace fs = std::filesystem;

// Every row the data file holds for competition `id`, table by table, with the id written as
// "ID" so that two files that gave it different ids compare equal.
std::map<std::string, std::string> rowsOf(db::Connection& c, std::int64_t id) {
    std::map<std::string, std::string> out;
    // Takes each table outside SQLite's own, in name order, so two files give their tables in the
    // same order.
    db::Statement tables(c, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                            "LIKE 'sqlite%' ORDER BY name");
    while (tables.step()) {
        const std::string name = db::displayText(tables.column(0));
        // competiciones is keyed on id and every other table on id_comp; a table without its key
        // column is skipped further down.
        const std::string key = name == "competiciones" ? "id" : "id_comp";
        std::string select, order;
        bool keyed = false;
        db::Statement columns(c, "SELECT name FROM pragma_table_info('" + name + "')");
        while (columns.step()) {
            const std::string column = db::displayText(columns.column(0));
            const bool isKey = column == key;
            keyed = keyed || isKey;
            select += (select.empty() ? "" : ", ") + (isKey ? "'ID'" : "\"" + column + "\"");
            // Sorting on every column makes the text the same whatever order the rows were
            // inserted in.
            order += (order.empty() ? "" : ", ") + ("\"" + column + "\"");
        }
        if (!keyed) continue;
        // Only rows of competition `id` are taken, so rows of other competitions in the same file
        // never reach the map.
        out[name] = test::query(c, "SELECT " + select + " FROM \"" + name + "\" WHERE " + key +
                                       " = " + std::to_string(id) + " ORDER BY " + order);
    }
    return out;
}

std::map<std::string, std::vector<std::pair<std::string, std::string>>>
sectionsOf(const std::string& iniPath, std::int64_t id) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
    const IniFile ini(iniPath);
    // Sections are named "<id>-<rest>" and kept under <rest>; the dash makes id 7 match "7-DIN"
    // but not "17-DIN".
    const std::string key = std::to_string(id) + "-";
    for (const std::string& s : ini.sectionNames())
        if (s.rfind(key, 0) == 0) out[s.substr(key.size())] = ini.keyValues(s);
    return out;
}

class CompetitionTransfer : public test::DataFixture {
protected:
    // The other data folder sits inside the fixture's temporary folder, and its name holds a
    // space.
    fs::path other = dir.path() / "otro portatil";
    std::string file = (dir.path() / "Open.pelagor").string();
    demo::DemoCompetition open;

    void SetUp() override {
        test::DataFixture::SetUp();
        demo::DemoOptions options;
        // Twelve athletes with results, so the results table is not empty and the row comparisons
        // mean something.
        options.athletes = 12;
        options.results = true;
        open = demo::createDemoCompetition(*dm, options);
        // A table that is not part of the schema but has id_comp, so rowsOf includes it; the row
        // for 999 belongs to another competition and must stay behind.
        exec("CREATE TABLE notas_competicion (id_comp INTEGER NOT NULL, nota TEXT)");
        exec("INSERT INTO notas_competicion VALUES (" + std::to_string(open.id) +
             ", 'Piscina de 25 m'), (999, 'de otra competición')");
        IniFile ini("StartList.ini");
        demo::addDemoStartListParams(ini, open);
        // A section for competition 999, which must not travel with the export.
        ini.writeString("999-DIN", "horaInicio", "08:00");
        ini.save();
        fs::create_directories(other);
    }

    // Runs `work` in the other data folder with a data module of its own.
    template <typename F> void inOtherFolder(F&& work) {
        // Switches the working folder so that relative names such as StartList.ini and the data
        // file resolve in the other folder.
        const fs::path here = fs::current_path();
        fs::current_path(other);
        {
            // Built only after the switch, so the module works on the other folder's files.
            TDM there;
            work(there);
        }
        fs::current_path(here);
    }
};

TEST_F(CompetitionTransfer, ARoundTripGivesEveryRowAndSectionBack) {
    exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", file);
    const auto rows = rowsOf(dm->fdCon, open.id);
    const auto sections = sectionsOf("StartList.ini", open.id);
    // Guards the comparison below: with no results, equal maps would prove nothing.
    ASSERT_EQ(rows.at("resultados").empty(), false);
    // One StartList.ini section for each discipline of the demo.
    ASSERT_EQ(sections.size(), open.disciplines.size());

    inOtherFolder([&](TDM& there) {
        // The other folder has a competition of its own already, which keeps its id and rows.
        there.fdCon.exec("INSERT INTO competiciones (Nombre, Fecha) VALUES ('Liga Norte', "
                         "'2026-10-01')");
        there.fdCon.exec("INSERT INTO participantes (id_comp, id_part, Nombre) VALUES (1, 1, "
                         "'Iker')");
        const exchange::CompetitionFileInfo info =
            exchange::inspectCompetitionFile(there.fdCon, file);
        EXPECT_EQ(info.name, "Open Indoor Pelagor");
        EXPECT_EQ(info.participants, 12);
        // No competition in this folder came from this file yet.
        EXPECT_FALSE(info.existingId);
        const std::int64_t id = exchange::importCompetition(there.fdCon, "StartList.ini", file,
                                                            exchange::ExistingCompetition::Refuse);
        EXPECT_NE(id, 1);
        auto got = rowsOf(there.fdCon, id);
        // rowsOf gives no entry for identidad_archivo, so the map compares exactly the tables of
        // the source.
        EXPECT_EQ(got.erase("identidad_archivo"), 0u);
        EXPECT_EQ(got, rows);
        EXPECT_EQ(sectionsOf("StartList.ini", id), sections);
        EXPECT_EQ(test::query(there.fdCon, "SELECT Nombre FROM participantes WHERE id_comp = 1"),
                  "Iker");
        // The catalogue names came along for disciplines this folder lacked.
        EXPECT_EQ(test::query(there.fdCon,
                              "SELECT count(*) FROM Tipos_Apneas a LEFT JOIN tipos_pruebas t ON "
                              "t.Codigo = a.codigo WHERE t.Codigo IS NULL"),
                  "0");
    });
    // No file named after the export with ".parcial" appended is left behind after the round trip.
    EXPECT_FALSE(fs::exists(file + ".parcial"));
}

TEST_F(CompetitionTransfer, ASecondImportIsRefusedOrReplacesAsChosen) {
    exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", file);
    std::int64_t first = 0;
    inOtherFolder([&](TDM& there) {
        first = exchange::importCompetition(there.fdCon, "StartList.ini", file,
                                            exchange::ExistingCompetition::Refuse);
        IniFile ini("StartList.ini");
        // A section that exists only in the other folder; the Replace import further down must
        // remove it.
        ini.writeString(std::to_string(first) + "-ZZZ", "horaInicio", "23:00");
        ini.save();
    });
    // The organiser goes on: a result changes and an athlete is added; exported again.
    exec("UPDATE resultados SET Observaciones = 'revisado' WHERE id_comp = " +
         std::to_string(open.id));
    exec("INSERT INTO participantes (id_comp, id_part, Nombre) VALUES (" + std::to_string(open.id) +
         ", 500, 'Nueva')");
    exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", file);
    const auto rows = rowsOf(dm->fdCon, open.id);

    inOtherFolder([&](TDM& there) {
        // The file is recognised as the one already imported under id `first`.
        EXPECT_EQ(exchange::inspectCompetitionFile(there.fdCon, file).existingId, first);
        const auto before = rowsOf(there.fdCon, first);
        try {
            exchange::importCompetition(there.fdCon, "StartList.ini", file,
                                        exchange::ExistingCompetition::Refuse);
            ADD_FAILURE() << "imported twice";
        } catch (const exchange::CompetitionExists& e) {
            EXPECT_NE(std::string(e.what()).find("«Open Indoor Pelagor»"), std::string::npos)
                << e.what();
        }
        // The refusal left the earlier import's rows untouched.
        EXPECT_EQ(rowsOf(there.fdCon, first), before);
        EXPECT_EQ(test::query(there.fdCon, "SELECT count(*) FROM competiciones"), "1");

        // Replace keeps the existing id and brings in the changed result and the new athlete.
        const std::int64_t again = exchange::importCompetition(
            there.fdCon, "StartList.ini", file, exchange::ExistingCompetition::Replace);
        EXPECT_EQ(again, first);
        EXPECT_EQ(rowsOf(there.fdCon, again), rows);
        EXPECT_EQ(test::query(there.fdCon, "SELECT count(*) FROM competiciones"), "1");
        EXPECT_FALSE(IniFile("StartList.ini").hasSection(std::to_string(first) + "-ZZZ"));
    });
}

// Changes `file` behind the program's back, as a hand-made or tampered file would be.
void tamper(const std::string& file, const std::string& sql) {
    // No afterConnect hook is set, so the schema is neither created nor checked while the file is
    // altered.
    db::Connection c;
    c.setDatabase(file);
    c.exec(sql);
}

// In each case the import must throw and leave the other folder with only Liga Norte, no
// participants, no extra tables and no StartList.ini.
TEST_F(CompetitionTransfer, ATamperedFileRunsNothingOfItsOwnAndImportsNothing) {
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        // Two statements stored as a table's CREATE text: the second would run in the data file.
        {"a statement after the CREATE",
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE "
         "notas_competicion (id_comp INTEGER NOT NULL, nota TEXT); DROP TABLE competiciones' "
         "WHERE name = 'notas_competicion'"},
        {"a CREATE of another table",
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE otra "
         "(id_comp INTEGER, nota TEXT)' WHERE name = 'notas_competicion'"},
        // A timing value the INI file cannot hold (a line break).
        {"a broken timing", "UPDATE pelagor_ini SET valor = 'x' || char(10) || '[1-DIN]'"},
    };
    for (const auto& c : cases) {
        // Exported again for each case, so each tampering starts from a file that has not been
        // altered.
        exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", file);
        tamper(file, c.sql);
        inOtherFolder([&](TDM& there) {
            // A competition already present shows that a failed import leaves existing rows in
            // place.
            there.fdCon.exec("INSERT INTO competiciones (Nombre) VALUES ('Liga Norte')");
            EXPECT_ANY_THROW(exchange::importCompetition(there.fdCon, "StartList.ini", file,
                                                         exchange::ExistingCompetition::Refuse))
                << c.what;
            EXPECT_EQ(test::query(there.fdCon, "SELECT group_concat(Nombre) FROM competiciones"),
                      "Liga Norte")
                << c.what;
            EXPECT_EQ(test::query(there.fdCon, "SELECT count(*) FROM participantes"), "0");
            EXPECT_EQ(test::query(there.fdCon, "SELECT count(*) FROM sqlite_schema WHERE name IN "
                                               "('notas_competicion', 'otra')"),
                      "0")
                << c.what;
            // Emptied so the next case starts from the same state.
            there.fdCon.exec("DELETE FROM competiciones");
        });
        EXPECT_FALSE(fs::exists(other / "StartList.ini")) << c.what;
    }
    // Nor is a competition ever exported over the program's own files.
    for (const char* own : {"pelagorData.db", "./StartList.ini"})
        EXPECT_THROW(exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", own),
                     FileError)
            << own;
    // The refused exports left this data file with its one competition.
    EXPECT_EQ(query("SELECT count(*) FROM competiciones"), "1");
    // An insert still succeeds afterwards, so the refused exports left the data file usable.
    addParticipant(999, "Sigue guardando");
}

TEST_F(CompetitionTransfer, AFileThatIsNotOneOfOursIsRefusedAndNothingChanges) {
    exchange::exportCompetition("pelagorData.db", open.id, "StartList.ini", file);
    // Bytes of a valid export; the "cut short" case keeps only the first half of them.
    const std::string bytes = test::readBytes(file);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"a text file", "Nombre;Sexo\r\nAna;F\r\n", "no es una competición exportada"},
        {"our own data file", test::readBytes("pelagorData.db"), "no es una competición exportada"},
        {"cut short", bytes.substr(0, bytes.size() / 2), "no se ha importado nada"},
        {"empty", "", "no es una competición exportada"},
    };
    inOtherFolder([&](TDM& there) {
        for (const auto& c : cases) {
            const std::string path = (other / "prueba.pelagor").string();
            // Every case writes to the same path, replacing the previous case's bytes.
            test::writeBytes(path, c.bytes);
            try {
                // Replace is the most permissive choice, so any refusal here comes from the file
                // itself.
                exchange::importCompetition(there.fdCon, "StartList.ini", path,
                                            exchange::ExistingCompetition::Replace);
                ADD_FAILURE() << c.what << ": imported";
            } catch (const FileError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                    << c.what << ": " << e.what();
            }
            // The other folder starts with no competition, and each failure must leave it that
            // way.
            EXPECT_EQ(test::query(there.fdCon, "SELECT count(*) FROM competiciones"), "0")
                << c.what;
            EXPECT_FALSE(fs::exists("StartList.ini")) << c.what;
        }
    });
    // The colon, slash and quotes become underscores, while the trailing dot and space are dropped
    // before a space and the date are appended.
    EXPECT_EQ(exchange::competitionFileName("Open: 2/3 \"Madrid\". ", "2026-12-13"),
              "Open_ 2_3 _Madrid_ 2026-12-13.pelagor");
}

} // namespace
} // namespace pelagor
