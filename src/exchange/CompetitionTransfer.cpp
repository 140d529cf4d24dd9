// One competition carried to another laptop.
#include "exchange/CompetitionTransfer.h"

#include "core/CommandLine.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "core/TimeValue.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/FileCopy.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelagor::exchange {

namespace fs = std::filesystem;
using db::quoteIdentifier;
using db::TableShape;

namespace {

// Export writes these two values into the meta table, and inspectCompetitionFile refuses any file
// whose "formato" differs or whose "version" is not exactly this number. Changing either one
// therefore makes every file exported before the change unreadable.
constexpr const char* kFormat = "Pelagor: una competición";
constexpr int kFormatVersion = 1;
// The file's own tables, beside the copies of the data file's.
constexpr const char* kMetaTable = "pelagor_exportacion";
// Holds the competition's StartList.ini entries as rows. "orden" keeps their order, and "sufijo"
// is the section name with the competition id taken off its front.
constexpr const char* kIniTable = "pelagor_ini";

// Table and column names are told apart without regard to letter case, as the engine does.
bool sameName(std::string_view a, std::string_view b) {
    return equalsIgnoreCaseAscii(a, b);
}

// A section belongs to competition `id` when its name is the id itself, or the id followed by '-'.
// For id "12", both "12" and "12-x" match, but "123-x" and "12x" do not.
bool belongsTo(const std::string& section, const std::string& id) {
    return section == id || (section.size() > id.size() && section.compare(0, id.size(), id) == 0 &&
                             section[id.size()] == '-');
}

// Used for every check whose failure means the file is of another kind, so all such files get the
// same message.
std::string notOursMessage(const std::string& path) {
    return "El archivo «" + path +
           "» no es una competición exportada por Pelagor: no se ha importado nada.";
}

// Empty text is bound as NULL. Together with "IS" in sameCompetition, this lets an empty name or
// date match a stored NULL.
db::Value textOrNull(const std::string& text) {
    return text.empty() ? db::Value{} : db::Value{text};
}

// The id of the competition of `live` with this name and date, if there is one.
std::optional<std::int64_t> sameCompetition(db::Connection& live, const std::string& name,
                                            const std::string& date) {
    // "IS" instead of "=" makes NULL equal NULL. When several competitions share the name and
    // date, ORDER BY id with LIMIT 1 returns the lowest id.
    db::Statement s(live, "SELECT id FROM main.competiciones WHERE Nombre IS ?1 AND Fecha IS ?2 "
                          "ORDER BY id LIMIT 1");
    s.bind(1, textOrNull(name));
    s.bind(2, textOrNull(date));
    if (!s.step()) return std::nullopt;
    return std::get<std::int64_t>(s.column(0));
}

// "a, b, c" of the columns of `into` that `from` has too, each as `value(column)` gives it.
template <typename Value>
std::pair<std::string, std::string> commonColumns(const std::vector<std::string>& into,
                                                  const TableShape& from, Value value) {
    // Builds the column list and the matching SELECT expressions side by side. A column that
    // `value` maps to an empty string is left out of both, which is how the import drops "id" so
    // the engine gives the row a new one.
    std::string columns, values;
    for (const std::string& c : into) {
        if (!from.has(c)) continue;
        const std::string v = value(c);
        if (v.empty()) continue;
        // Column names are quoted here, but the values are added exactly as `value` returns them,
        // so a value that refers to a column must quote it itself.
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(c);
        values += (values.empty() ? "" : ", ") + v;
    }
    return {columns, values};
}

} // namespace

// Characters a Windows file name may not hold, and control characters, become '_'. Trailing spaces
// and dots are then dropped. For example, name "A/B. " with an empty date gives "A_B.pelagor".
std::string competitionFileName(const std::string& name, const std::string& date) {
    std::string base;
    for (const char c : name)
        base +=
            std::string("/\\:*?\"<>|").find(c) != std::string::npos || (c >= 0 && c < 32) ? '_' : c;
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.pop_back();
    // A name made only of spaces and dots ends up empty and falls back to "Competicion".
    if (base.empty()) base = "Competicion";
    if (!date.empty()) base += " " + date;
    return base + kCompetitionFileSuffix;
}

void exportCompetition(const std::string& databaseFile, std::int64_t id, const std::string& iniPath,
                       const std::string& path) {
    std::error_code ec;
    // Never over the program's own files: the renamed copy would replace the data file.
    const fs::path target = fs::weakly_canonical(path, ec);
    for (const std::string& own : {databaseFile, databaseFile + "-journal", iniPath})
        if (!own.empty() && fs::weakly_canonical(own, ec) == target)
            throw FileError("No se puede exportar la competición a «" + path +
                            "»: es un archivo de los datos de Pelagor. Elija otro nombre.");
    // The file is built under "<path>.parcial" and renamed only once complete. A failed export
    // therefore leaves no half-written file, and an existing file at `path` survives until the
    // rename.
    const std::string temporary = path + ".parcial";
    // A leftover from an earlier failed export is removed, so the new database starts empty.
    fs::remove(temporary, ec);
    try {
        db::Connection out;
        out.setDatabase(temporary);
        try {
            out.open();
        } catch (const db::DbError& e) {
            throw FileError("No se puede crear el archivo «" + path + "» (" + e.text() + ").");
        }
        {
            // The data file is attached to the new file's connection as schema "origen", so each
            // table is copied by one INSERT … SELECT across the two files.
            db::AttachedFile origen(out, databaseFile, "origen");
            // One read transaction: every table as of one committed state.
            out.exec("BEGIN");
            {
                // This check runs inside the read transaction, so it sees the same committed state
                // as the copies that follow.
                db::Statement there(out, "SELECT 1 FROM origen.competiciones WHERE id = ?1");
                there.bind(1, db::Value{id});
                if (!there.step())
                    throw db::DbError("La competición ya no está en el archivo de datos: otra "
                                      "copia de Pelagor la ha borrado. No se ha exportado nada.");
            }
            // Only tables tied to the competition are copied: "competiciones" by its id, and
            // "tipos_pruebas" only for the codes this competition's Tipos_Apneas use. Any table
            // with an id_comp column is filtered by it, and every other table is skipped.
            for (const TableShape& t : db::tableShapes(out, "origen")) {
                std::string where;
                if (sameName(t.name, "competiciones"))
                    where = "id = ?1";
                else if (sameName(t.name, "tipos_pruebas"))
                    where = "Codigo IN (SELECT codigo FROM origen.Tipos_Apneas WHERE id_comp = ?1)";
                else if (t.has("id_comp"))
                    where = "id_comp = ?1";
                else
                    continue; // the file's identity and whatever else is no competition's
                // The table is recreated from its own CREATE statement, so "SELECT *" below lines
                // up column for column.
                out.exec(t.createSql);
                db::Statement copy(out, "INSERT INTO main." + quoteIdentifier(t.name) +
                                            " SELECT * FROM origen." + quoteIdentifier(t.name) +
                                            " WHERE " + where);
                // Every WHERE clause uses ?1, so one binding serves all three filters.
                copy.bind(1, db::Value{id});
                copy.run();
            }
            out.exec(std::string("CREATE TABLE ") + kMetaTable +
                     " (clave VARCHAR(20) NOT NULL PRIMARY KEY, valor VARCHAR(100));"
                     "CREATE TABLE " +
                     kIniTable +
                     " (orden INTEGER NOT NULL PRIMARY KEY, sufijo VARCHAR(40) NOT NULL, clave "
                     "VARCHAR(100) NOT NULL, valor VARCHAR(200) NOT NULL)");
            {
                db::Statement meta(out,
                                   std::string("INSERT INTO ") + kMetaTable + " VALUES (?1, ?2)");
                // Import checks only "formato" and "version"; the other rows just record the
                // export. "id_origen" is the competition's id in the source data file.
                const std::pair<std::string, std::string> rows[] = {
                    {"formato", kFormat},
                    {"version", std::to_string(kFormatVersion)},
                    {"programa", versionText(db::sqliteVersion())},
                    {"exportada", localTimestamp()},
                    {"id_origen", std::to_string(id)}};
                for (const auto& [k, v] : rows) {
                    // The prepared statement is reset before each rebinding, so one statement
                    // inserts every row.
                    meta.reset();
                    meta.bind(1, db::Value{k});
                    meta.bind(2, db::Value{v});
                    meta.run();
                }
            }
            {
                const IniFile ini(iniPath);
                const std::string key = std::to_string(id);
                db::Statement add(out, std::string("INSERT INTO ") + kIniTable +
                                           " VALUES (?1, ?2, ?3, ?4)");
                // Numbers start at 1 and follow the INI file's own section and key order, which
                // import reads back with ORDER BY orden.
                std::int64_t order = 0;
                for (const std::string& section : ini.sectionNames())
                    if (belongsTo(section, key))
                        for (const auto& [k, v] : ini.keyValues(section)) {
                            add.reset();
                            add.bind(1, db::Value{++order});
                            // The id prefix is cut off: section "12" is stored as "", and "12-x"
                            // as "-x". Import can then put the id the competition gets there in
                            // front.
                            add.bind(2, db::Value{section.substr(key.size())});
                            add.bind(3, db::Value{k});
                            add.bind(4, db::Value{v});
                            add.run();
                        }
            }
            out.exec("COMMIT");
        }
        // Closed before the rename, so the file is complete and no longer held open.
        out.close();
    } catch (...) {
        // On any failure, the temporary file and its journal are removed and the original
        // exception goes on unchanged.
        fs::remove(temporary, ec);
        fs::remove(temporary + "-journal", ec);
        throw;
    }
    // The error code is checked here, so a failed rename removes the temporary file and reports
    // the path instead of throwing a filesystem_error.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw FileError("No se puede guardar el archivo «" + path + "» (" + ec.message() + ").");
    }
}

// Checks run from cheapest to deepest: the file exists, is not empty, passes the engine's quick
// check, has the meta table with the right format and version, and has a competition row.
CompetitionFileInfo inspectCompetitionFile(db::Connection& live, const std::string& path) {
    CompetitionFileInfo info;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw FileError("No existe el archivo «" + path + "».");
    // The engine would open a zero-length file as an empty database, so it is refused here as not
    // being a competition file.
    if (fs::file_size(path, ec) == 0) throw FileError(notOursMessage(path));
    // A check result containing "not a database" is treated as a file of another kind. Any other
    // result that is not "ok" is reported as damage.
    const std::string check = db::quickCheckFile(path);
    if (check != "ok") {
        // A file of another kind, or one of ours cut short or damaged.
        if (check.find("not a database") != std::string::npos)
            throw FileError(notOursMessage(path));
        throw FileError("El archivo «" + path + "» está dañado: no se ha importado nada.");
    }
    // A database error here, such as a table or column the file lacks, is reported as "not ours"
    // rather than as a database failure.
    try {
        db::Connection file;
        file.setDatabase(path);
        file.open();
        if (!db::hasTable(file, kMetaTable)) throw FileError(notOursMessage(path));
        std::string format, version;
        {
            db::Statement meta(file, std::string("SELECT clave, valor FROM ") + kMetaTable);
            // Every meta row is read and unknown keys are ignored. A missing "formato" leaves
            // `format` empty, which fails the next check.
            while (meta.step()) {
                const std::string key = db::displayText(meta.column(0));
                if (key == "formato") format = db::displayText(meta.column(1));
                if (key == "version") version = db::displayText(meta.column(1));
            }
        }
        if (format != kFormat) throw FileError(notOursMessage(path));
        // Any version text that is not exactly kFormatVersion gets the newer-version message.
        if (version != std::to_string(kFormatVersion))
            throw FileError("El archivo «" + path +
                            "» es de una versión más nueva de Pelagor: actualice el programa "
                            "para importarlo. No se ha importado nada.");
        // Only the first competition row is read; a file without one is refused.
        db::Statement comp(file, "SELECT Nombre, Fecha, Lugar FROM competiciones");
        if (!comp.step()) throw FileError(notOursMessage(path));
        info.name = db::displayText(comp.column(0));
        info.date = db::displayText(comp.column(1));
        info.place = db::displayText(comp.column(2));
        db::Statement count(file, "SELECT count(*) FROM participantes");
        if (count.step()) info.participants = std::get<std::int64_t>(count.column(0));
    } catch (const db::DbError&) {
        throw FileError(notOursMessage(path)); // without the tables a competition file has
    }
    // Looked up in the live data file, so the caller can ask whether to replace before calling
    // importCompetition.
    info.existingId = sameCompetition(live, info.name, info.date);
    return info;
}

std::int64_t importCompetition(db::Connection& live, const std::string& iniPath,
                               const std::string& path, ExistingCompetition existing) {
    // Opened first, because inspectCompetitionFile looks up the existing competition on this
    // connection.
    live.open();
    const CompetitionFileInfo info = inspectCompetitionFile(live, path);
    // A transaction already open on `live` means a save is under way, and the import's own
    // transaction must not mix with it.
    if (live.inTransaction())
        throw db::DbError("No se puede importar una competición mientras se está guardando.");
    // The INI file is read first: one that cannot be read stops the import before any row.
    IniFile ini(iniPath);
    db::AttachedFile attached(live, path, "importada");

    // `replaced` chooses between a kept id and a new id. `changed` records whether the INI file
    // needs saving after the commit. `sections` holds the file's INI rows in memory.
    std::int64_t target = 0;
    bool replaced = false;
    bool changed = false;
    std::vector<std::array<std::string, 3>> sections;
    {
        // Every throw below happens before tx.commit(), so no imported row is committed unless the
        // INI sections were also accepted in memory.
        db::Transaction tx(live);
        // Looked up again inside the transaction: another copy may have added it meanwhile.
        const std::optional<std::int64_t> same = sameCompetition(live, info.name, info.date);
        if (same && existing == ExistingCompetition::Refuse)
            throw CompetitionExists("Ya hay en esta carpeta de datos una competición «" +
                                    info.name + "»" +
                                    (info.date.empty() ? "" : " del " + info.date) +
                                    ". No se ha importado nada; elija reemplazarla si quiere "
                                    "sustituirla por la del archivo.");
        const std::vector<TableShape> mine = db::tableShapes(live, "main");
        const std::vector<TableShape> theirs = db::tableShapes(live, "importada");
        // A case-insensitive table lookup that returns nullptr when the table is absent. The cast
        // gives the lambda a single return type.
        auto find = [](const std::vector<TableShape>& in, const std::string& name) {
            for (const TableShape& t : in)
                if (sameName(t.name, name)) return &t;
            return static_cast<const TableShape*>(nullptr);
        };
        // Replacing deletes every row with this id_comp in each table that has the column, then
        // the competition row itself. The rows copied next then take the same id. "tipos_pruebas"
        // rows are not deleted.
        if (same) {
            target = *same;
            replaced = true;
            for (const TableShape& t : mine)
                if (t.has("id_comp"))
                    live.exec("DELETE FROM main." + quoteIdentifier(t.name) +
                              " WHERE id_comp = " + std::to_string(target));
            live.exec("DELETE FROM main.competiciones WHERE id = " + std::to_string(target));
        }
        // The competition's own row: a new id, or the replaced one's.
        const TableShape* here = find(mine, "competiciones");
        const TableShape* there = find(theirs, "competiciones");
        if (!here || !there) throw FileError(notOursMessage(path));
        // The id column becomes the kept id as a literal when replacing. For a new competition it
        // becomes an empty string, which commonColumns drops, so the engine assigns the id. For
        // example, replacing competition 7 puts "7" in the id slot.
        const auto [columns, values] =
            commonColumns(here->columns, *there, [&](const std::string& c) {
                if (!sameName(c, "id")) return quoteIdentifier(c);
                return replaced ? std::to_string(target) : std::string();
            });
        // LIMIT 1 takes only the first competition row of the file.
        live.exec("INSERT INTO main.competiciones (" + columns + ") SELECT " + values +
                  " FROM importada.competiciones LIMIT 1");
        // For a new competition, the id the engine assigned becomes the target for every id_comp
        // below.
        if (!replaced) target = live.lastInsertRowId();

        // The competition row and the file's own meta and INI tables are skipped. Only
        // "tipos_pruebas" and tables with id_comp are copied.
        for (const TableShape& t : theirs) {
            if (sameName(t.name, "competiciones") || sameName(t.name, kMetaTable) ||
                sameName(t.name, kIniTable))
                continue;
            const bool catalogue = sameName(t.name, "tipos_pruebas");
            if (!catalogue && !t.has("id_comp")) continue;
            const TableShape* mineT = find(mine, t.name);
            // A table this data file has not needed yet (made by a feature on first use).
            if (!mineT) db::createTableLike(live, t);
            // Only columns both tables have are copied. Columns this data file adds keep their
            // defaults, and columns only the file has are dropped. Each id_comp becomes the target
            // as a literal, so rows with id_comp 3 in the file become rows of competition 15 when
            // target is 15.
            const auto [cols, vals] =
                commonColumns(mineT ? mineT->columns : t.columns, t, [&](const std::string& c) {
                    return sameName(c, "id_comp") ? std::to_string(target) : quoteIdentifier(c);
                });
            // The catalogue's names stay as this data file has them ("WHERE true" keeps the
            // conflict clause from being read as part of the SELECT).
            live.exec("INSERT INTO main." + quoteIdentifier(t.name) + " (" + cols + ") SELECT " +
                      vals + " FROM importada." + quoteIdentifier(t.name) +
                      (catalogue ? " WHERE true ON CONFLICT DO NOTHING" : ""));
        }
        {
            // The INI rows are read inside the transaction, while the attached file is still
            // there.
            db::Statement s(live, std::string("SELECT sufijo, clave, valor FROM importada.") +
                                      kIniTable + " ORDER BY orden");
            while (s.step())
                sections.push_back({db::displayText(s.column(0)), db::displayText(s.column(1)),
                                    db::displayText(s.column(2))});
        }
        // The timing sections are set in memory before the rows are committed: a section the
        // INI file cannot hold refuses the whole import.
        const std::string key = std::to_string(target);
        // When replacing, the old sections of this id are removed first, so no key survives that
        // the file does not have.
        if (replaced)
            for (const std::string& section : ini.sectionNames())
                if (belongsTo(section, key)) {
                    ini.removeSection(section);
                    changed = true;
                }
        try {
            // Each section is rebuilt as the target id plus the stored suffix: with target 15,
            // suffix "-x" is written to section "15-x".
            for (const auto& [suffix, k, v] : sections) {
                ini.writeString(key + suffix, k, v);
                changed = true;
            }
        } catch (const std::invalid_argument&) {
            // Thrown inside the transaction, so none of the rows already inserted are committed.
            throw FileError("El archivo «" + path +
                            "» está dañado (un horario de start list que no se puede guardar): "
                            "no se ha importado nada.");
        }
        tx.commit();
    }
    // The INI file is written only after the commit, and only if a section was removed or written.
    // If saving fails, the rows stay imported and the message says the timing sections were not.
    if (changed) {
        try {
            ini.save();
        } catch (const FileError& e) {
            throw FileError(std::string("Se ha importado la competición, pero no sus horarios de "
                                        "start list: ") +
                            e.what());
        }
    }
    return target;
}

} // namespace pelagor::exchange
