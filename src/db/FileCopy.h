// What copying rows between two database files needs of the engine: the tables of a file with
// their CREATE text and columns, another file attached for a while, a quoted name, and the
// engine's own check of a file. Kept here so that the layers above write no engine-only SQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelagor::db {

class Connection;

struct TableShape {
    std::string name;
    std::string createSql; // as the file keeps it: running it makes the same table elsewhere
    std::vector<std::string> columns;
    bool has(std::string_view column) const;
};

// The tables of `schema` ("main", or the alias of an attached file), the engine's own left
// out, by name.
std::vector<TableShape> tableShapes(Connection& connection, const std::string& schema = "main");

// Makes in `connection` the table `shape` describes, from its CREATE text as another file keeps
// it. That text comes from a file the user was handed: it must be one CREATE TABLE statement
// making a table of that name and nothing else, or a DbError is thrown and nothing is run.
void createTableLike(Connection& connection, const TableShape& shape);

// A name quoted for SQL ("a""b").
std::string quoteIdentifier(std::string_view name);

// Another database file attached to `connection` under `alias` while the object lives. Outside
// any transaction, as the engine requires.
class AttachedFile {
public:
    AttachedFile(Connection& connection, const std::string& path, std::string alias);
    ~AttachedFile();
    AttachedFile(const AttachedFile&) = delete;
    AttachedFile& operator=(const AttachedFile&) = delete;

private:
    Connection& mConnection;
    std::string mAlias;
};

// The engine's quick check of the file at `path`, opened read-only: "ok" for a whole database,
// else what was found (for a file that is no database, the engine's error).
std::string quickCheckFile(const std::string& path);

} // namespace pelagor::db
