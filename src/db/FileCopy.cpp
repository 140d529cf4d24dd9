// What copying rows between two database files needs of the engine.
#include "db/FileCopy.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace pelagor::db {

bool TableShape::has(std::string_view column) const {
    // As the engine reads names: without regard to ASCII letter case.
    auto same = [column](const std::string& c) {
        return c.size() == column.size() &&
               std::equal(c.begin(), c.end(), column.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    return std::any_of(columns.begin(), columns.end(), same);
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::vector<TableShape> tableShapes(Connection& connection, const std::string& schema) {
    std::vector<TableShape> tables;
    const std::string where = quoteIdentifier(schema);
    {
        Statement s(connection, "SELECT name, sql FROM " + where +
                                    ".sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        while (s.step())
            tables.push_back({displayText(s.column(0)), displayText(s.column(1)), {}});
    }
    for (TableShape& t : tables) {
        Statement s(connection, "PRAGMA " + where + ".table_info(" + quoteIdentifier(t.name) + ")");
        while (s.step())
            t.columns.push_back(displayText(s.column(1)));
    }
    return tables;
}

void createTableLike(Connection& connection, const TableShape& shape) {
    const std::string& sql = shape.createSql;
    auto refuse = [&shape]() -> DbError {
        return DbError("La tabla «" + shape.name +
                       "» del archivo no está descrita como Pelagor las escribe: no se ha "
                       "importado nada.");
    };
    std::size_t start = sql.find_first_not_of(" \t\r\n");
    static constexpr std::string_view kCreate = "CREATE TABLE ";
    if (start == std::string::npos || sql.size() - start < kCreate.size()) throw refuse();
    for (std::size_t i = 0; i < kCreate.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(sql[start + i])) != kCreate[i]) throw refuse();
    // Exactly one statement, and not one that copies rows from elsewhere.
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(connection.handle(), sql.c_str(),
                                      static_cast<int>(sql.size()), &stmt, &tail);
    bool single = rc == SQLITE_OK && stmt != nullptr;
    for (const char* p = tail; single && p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) single = false;
    if (single && sqlite3_stmt_readonly(stmt)) single = false;
    std::string upper;
    for (const char c : sql)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find(" AS SELECT") != std::string::npos ||
        upper.find(")AS SELECT") != std::string::npos)
        single = false;
    if (!single) {
        sqlite3_finalize(stmt);
        throw refuse();
    }
    const int step = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE) connection.raise(step);
    Statement made(connection,
                   "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?1");
    made.bind(1, Value{shape.name});
    if (!made.step()) throw refuse(); // the statement made another table
}

AttachedFile::AttachedFile(Connection& connection, const std::string& path, std::string alias)
    : mConnection(connection), mAlias(std::move(alias)) {
    Statement attach(connection, "ATTACH DATABASE ?1 AS " + quoteIdentifier(mAlias));
    attach.bind(1, Value{path});
    attach.run();
}

AttachedFile::~AttachedFile() {
    try {
        mConnection.exec("DETACH DATABASE " + quoteIdentifier(mAlias));
    } catch (...) {
        // Detached when the connection closes.
    }
}

std::string quickCheckFile(const std::string& path) {
    sqlite3* db = nullptr;
    std::string verdict;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            if (const auto* text = sqlite3_column_text(stmt, 0))
                verdict = reinterpret_cast<const char*>(text);
        if (verdict.empty()) verdict = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    } else {
        verdict = db ? sqlite3_errmsg(db) : "no se puede abrir";
    }
    sqlite3_close_v2(db);
    return verdict;
}

} // namespace pelagor::db
