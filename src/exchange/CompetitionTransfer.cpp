// One competition carried to another laptop.
#include "exchange/CompetitionTransfer.h"

#include "core/CommandLine.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace pelagor::exchange {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormat = "Pelagor: una competición";
constexpr int kFormatVersion = 1;
// The file's own tables, beside the copies of the data file's.
constexpr const char* kMetaTable = "pelagor_exportacion";
constexpr const char* kIniTable = "pelagor_ini";

std::string ident(const std::string& name) {
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Raw connection to a file of our own (the competition file), closed when it goes.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

class RawStatement {
public:
    RawStatement(sqlite3* db, const std::string& sql) : mDb(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &mStmt, nullptr) != SQLITE_OK) fail();
    }
    ~RawStatement() { sqlite3_finalize(mStmt); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    RawStatement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(mStmt, i, v);
        return *this;
    }
    RawStatement& bind(int i, const std::string& v) {
        sqlite3_bind_text(mStmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(mStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    void run() {
        while (step()) {
        }
        sqlite3_reset(mStmt);
    }
    std::string text(int c) const {
        const auto* t = sqlite3_column_text(mStmt, c);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    std::int64_t integer(int c) const { return sqlite3_column_int64(mStmt, c); }
    int columns() const { return sqlite3_column_count(mStmt); }

private:
    [[noreturn]] void fail() const {
        throw db::DbError("No se ha podido escribir el archivo de la competición.",
                          sqlite3_extended_errcode(mDb), sqlite3_errmsg(mDb));
    }
    sqlite3* mDb;
    sqlite3_stmt* mStmt = nullptr;
};

void run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string detail = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throw db::DbError("No se ha podido escribir el archivo de la competición.", rc, detail);
}

struct TableInfo {
    std::string name;
    std::string sql;
    std::vector<std::string> columns;
    bool has(const std::string& column) const {
        return std::find(columns.begin(), columns.end(), column) != columns.end();
    }
};

// The tables of one schema ("main", "origen", …) of a raw connection or of the live one.
template <typename Query> std::vector<TableInfo> tablesOf(Query query, const std::string& schema) {
    std::vector<TableInfo> tables;
    query("SELECT name, sql FROM " + schema +
              ".sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
              "ORDER BY name",
          [&](const std::vector<std::string>& row) {
              tables.push_back({row[0], row[1], {}});
          });
    for (TableInfo& t : tables)
        query("PRAGMA " + schema + ".table_info(" + ident(t.name) + ")",
              [&](const std::vector<std::string>& row) { t.columns.push_back(row[1]); });
    return tables;
}

auto rawQuery(sqlite3* db) {
    return [db](const std::string& sql, const auto& each) {
        RawStatement s(db, sql);
        while (s.step()) {
            std::vector<std::string> row;
            for (int c = 0; c < s.columns(); ++c)
                row.push_back(s.text(c));
            each(row);
        }
    };
}

auto liveQuery(db::Connection& live) {
    return [&live](const std::string& sql, const auto& each) {
        db::Statement s(live, sql);
        while (s.step()) {
            std::vector<std::string> row;
            for (int c = 0; c < s.columnCount(); ++c)
                row.push_back(db::displayText(s.column(c)));
            each(row);
        }
    };
}

bool belongsTo(const std::string& section, const std::string& id) {
    return section == id || (section.size() > id.size() && section.compare(0, id.size(), id) == 0 &&
                             section[id.size()] == '-');
}

std::string notOursMessage(const std::string& path) {
    return "El archivo «" + path +
           "» no es una competición exportada por Pelagor: no se ha importado nada.";
}

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

std::string competitionFileName(const std::string& name, const std::string& date) {
    std::string base;
    for (const char c : name)
        base +=
            std::string("/\\:*?\"<>|").find(c) != std::string::npos || (c >= 0 && c < 32) ? '_' : c;
    while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
        base.pop_back();
    if (base.empty()) base = "Competicion";
    if (!date.empty()) base += " " + date;
    return base + kCompetitionFileSuffix;
}

void exportCompetition(const std::string& databaseFile, std::int64_t id, const std::string& iniPath,
                       const std::string& path) {
    std::error_code ec;
    const std::string temporary = path + ".parcial";
    fs::remove(temporary, ec);
    try {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(temporary.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        DbHandle out(raw);
        if (rc != SQLITE_OK)
            throw FileError("No se puede crear el archivo «" + path + "» (" + sqlite3_errstr(rc) +
                            ").");
        sqlite3_busy_timeout(raw, db::Connection::kDefaultBusyTimeoutMs);
        RawStatement(raw, "ATTACH DATABASE ?1 AS origen").bind(1, databaseFile).run();
        // One read transaction: every table as of one committed state.
        run(raw, "BEGIN");
        {
            RawStatement there(raw, "SELECT Nombre, Fecha FROM origen.competiciones WHERE id = ?1");
            there.bind(1, id);
            if (!there.step())
                throw db::DbError("La competición ya no está en el archivo de datos: otra copia "
                                  "de Pelagor la ha borrado. No se ha exportado nada.");
        }
        for (const TableInfo& t : tablesOf(rawQuery(raw), "origen")) {
            std::string where;
            if (t.name == "competiciones")
                where = "id = ?1";
            else if (t.name == "tipos_pruebas")
                where = "Codigo IN (SELECT codigo FROM origen.Tipos_Apneas WHERE id_comp = ?1)";
            else if (t.has("id_comp"))
                where = "id_comp = ?1";
            else
                continue; // the file's identity and whatever else is not a competition's
            run(raw, t.sql);
            RawStatement(raw, "INSERT INTO main." + ident(t.name) + " SELECT * FROM origen." +
                                  ident(t.name) + " WHERE " + where)
                .bind(1, id)
                .run();
        }
        run(raw, std::string("CREATE TABLE ") + kMetaTable +
                     " (clave TEXT NOT NULL PRIMARY KEY, valor TEXT);"
                     "CREATE TABLE " +
                     kIniTable +
                     " (orden INTEGER PRIMARY KEY, sufijo TEXT NOT NULL, clave TEXT NOT NULL, "
                     "valor TEXT NOT NULL)");
        {
            RawStatement meta(raw, std::string("INSERT INTO ") + kMetaTable + " VALUES (?1, ?2)");
            const std::pair<std::string, std::string> rows[] = {
                {"formato", kFormat},
                {"version", std::to_string(kFormatVersion)},
                {"programa", versionText(sqlite3_libversion())},
                {"exportada", isoNow()},
                {"id_origen", std::to_string(id)}};
            for (const auto& [k, v] : rows)
                meta.bind(1, k).bind(2, v).run();
        }
        {
            const IniFile ini(iniPath);
            const std::string key = std::to_string(id);
            RawStatement add(raw, std::string("INSERT INTO ") + kIniTable +
                                      " (sufijo, clave, valor) VALUES (?1, ?2, ?3)");
            for (const std::string& section : ini.sectionNames())
                if (belongsTo(section, key))
                    for (const auto& [k, v] : ini.keyValues(section))
                        add.bind(1, section.substr(key.size())).bind(2, k).bind(3, v).run();
        }
        run(raw, "COMMIT");
        run(raw, "DETACH DATABASE origen");
        out.reset();
    } catch (...) {
        fs::remove(temporary, ec);
        fs::remove(temporary + "-journal", ec);
        throw;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw FileError("No se puede guardar el archivo «" + path + "» (" + ec.message() + ").");
    }
}

CompetitionFileInfo inspectCompetitionFile(db::Connection& live, const std::string& path) {
    CompetitionFileInfo info;
    {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw FileError("No existe el archivo «" + path + "».");
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        DbHandle file(raw);
        if (rc != SQLITE_OK) throw FileError(notOursMessage(path));
        try {
            std::string check;
            {
                RawStatement s(raw, "PRAGMA quick_check");
                if (s.step()) check = s.text(0);
            }
            if (check != "ok")
                throw FileError("El archivo «" + path + "» está dañado: no se ha importado nada.");
            std::string format, version;
            RawStatement meta(raw, std::string("SELECT clave, valor FROM ") + kMetaTable);
            while (meta.step()) {
                if (meta.text(0) == "formato") format = meta.text(1);
                if (meta.text(0) == "version") version = meta.text(1);
            }
            if (format != kFormat) throw FileError(notOursMessage(path));
            if (version != std::to_string(kFormatVersion))
                throw FileError("El archivo «" + path +
                                "» es de una versión más nueva de Pelagor: actualice el programa "
                                "para importarlo. No se ha importado nada.");
            RawStatement comp(raw, "SELECT Nombre, Fecha, Lugar FROM competiciones");
            if (!comp.step()) throw FileError(notOursMessage(path));
            info.name = comp.text(0);
            info.date = comp.text(1);
            info.place = comp.text(2);
            RawStatement count(raw, "SELECT count(*) FROM participantes");
            if (count.step()) info.participants = count.integer(0);
        } catch (const db::DbError&) {
            throw FileError(notOursMessage(path)); // not a database, or without our tables
        }
    }
    db::Statement same(live, "SELECT id FROM competiciones WHERE Nombre IS ?1 AND Fecha IS ?2 "
                             "ORDER BY id LIMIT 1");
    same.bind(1, info.name.empty() ? db::Value{} : db::Value{info.name});
    same.bind(2, info.date.empty() ? db::Value{} : db::Value{info.date});
    if (same.step()) info.existingId = std::get<std::int64_t>(same.column(0));
    return info;
}

std::int64_t importCompetition(db::Connection& live, const std::string& iniPath,
                               const std::string& path, ExistingCompetition existing) {
    live.open();
    const CompetitionFileInfo info = inspectCompetitionFile(live, path);
    if (live.inTransaction())
        throw db::DbError("No se puede importar una competición mientras se está guardando.");
    // The INI file is read first: one that cannot be read stops the import before any row.
    IniFile ini(iniPath);
    {
        db::Statement attach(live, "ATTACH DATABASE ?1 AS importada");
        attach.bind(1, db::Value{path});
        attach.run();
    }
    struct Detach {
        db::Connection& live;
        ~Detach() {
            try {
                live.exec("DETACH DATABASE importada");
            } catch (...) {
            }
        }
    } detach{live};

    std::int64_t target = 0;
    bool replaced = false;
    std::vector<std::array<std::string, 3>> sections;
    {
        db::Transaction tx(live);
        // Looked up again inside the transaction: another copy may have added it meanwhile.
        std::optional<std::int64_t> same;
        {
            db::Statement s(live, "SELECT id FROM main.competiciones WHERE Nombre IS ?1 AND "
                                  "Fecha IS ?2 ORDER BY id LIMIT 1");
            s.bind(1, info.name.empty() ? db::Value{} : db::Value{info.name});
            s.bind(2, info.date.empty() ? db::Value{} : db::Value{info.date});
            if (s.step()) same = std::get<std::int64_t>(s.column(0));
        }
        if (same && existing == ExistingCompetition::Refuse)
            throw CompetitionExists("Ya hay en esta carpeta de datos una competición «" +
                                    info.name + "»" +
                                    (info.date.empty() ? "" : " del " + info.date) +
                                    ". No se ha importado nada; elija reemplazarla si quiere "
                                    "sustituirla por la del archivo.");
        const std::vector<TableInfo> mine = tablesOf(liveQuery(live), "main");
        const std::vector<TableInfo> theirs = tablesOf(liveQuery(live), "importada");
        auto mineOf = [&](const std::string& name) -> const TableInfo* {
            for (const TableInfo& t : mine)
                if (t.name == name) return &t;
            return nullptr;
        };
        if (same) {
            target = *same;
            replaced = true;
            for (const TableInfo& t : mine)
                if (t.has("id_comp"))
                    live.exec("DELETE FROM main." + ident(t.name) +
                              " WHERE id_comp = " + std::to_string(target));
            live.exec("DELETE FROM main.competiciones WHERE id = " + std::to_string(target));
        }
        // The competition's own row: a new id, or the replaced one's.
        {
            const TableInfo* here = mineOf("competiciones");
            const TableInfo* there = nullptr;
            for (const TableInfo& t : theirs)
                if (t.name == "competiciones") there = &t;
            if (!here || !there) throw FileError(notOursMessage(path));
            std::string columns, values;
            for (const std::string& c : here->columns) {
                if (c == "id" || !there->has(c)) continue;
                columns += (columns.empty() ? "" : ", ") + ident(c);
                values += (values.empty() ? "" : ", ") + ident(c);
            }
            if (replaced) {
                columns = "id, " + columns;
                values = std::to_string(target) + ", " + values;
            }
            live.exec("INSERT INTO main.competiciones (" + columns + ") SELECT " + values +
                      " FROM importada.competiciones LIMIT 1");
            if (!replaced) target = live.lastInsertRowId();
        }
        for (const TableInfo& t : theirs) {
            if (t.name == "competiciones" || t.name == kMetaTable || t.name == kIniTable) continue;
            const bool catalogue = t.name == "tipos_pruebas";
            if (!catalogue && !t.has("id_comp")) continue;
            const TableInfo* here = mineOf(t.name);
            std::vector<std::string> hereColumns;
            if (!here) {
                // A table this data file has not needed yet (made by a feature on first use).
                live.exec(t.sql);
                hereColumns = t.columns;
            } else {
                hereColumns = here->columns;
            }
            std::string columns, values;
            for (const std::string& c : hereColumns) {
                if (!t.has(c)) continue;
                columns += (columns.empty() ? "" : ", ") + ident(c);
                values += (values.empty() ? "" : ", ") +
                          (c == "id_comp" ? std::to_string(target) : ident(c));
            }
            // The catalogue's names stay as this data file has them.
            live.exec(std::string(catalogue ? "INSERT OR IGNORE" : "INSERT") + " INTO main." +
                      ident(t.name) + " (" + columns + ") SELECT " + values + " FROM importada." +
                      ident(t.name));
        }
        {
            db::Statement s(live, std::string("SELECT sufijo, clave, valor FROM importada.") +
                                      kIniTable + " ORDER BY orden");
            while (s.step())
                sections.push_back({db::displayText(s.column(0)), db::displayText(s.column(1)),
                                    db::displayText(s.column(2))});
        }
        tx.commit();
    }
    const std::string key = std::to_string(target);
    bool changed = false;
    if (replaced)
        for (const std::string& section : ini.sectionNames())
            if (belongsTo(section, key)) {
                ini.removeSection(section);
                changed = true;
            }
    for (const auto& [suffix, k, v] : sections) {
        ini.writeString(key + suffix, k, v);
        changed = true;
    }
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
