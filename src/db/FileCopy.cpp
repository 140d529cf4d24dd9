// What copying rows between two database files needs of the engine.
#include "db/FileCopy.h"

#include "db/Connection.h"
#include "db/Statement.h"

#include <sqlite3.h>

#include <algorithm>

namespace pelagor::db {

bool TableShape::has(std::string_view column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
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
