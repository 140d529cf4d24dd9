// The schema of a fresh file, the check of an existing one, and the connection's hooks.
#include "db/Schema.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelagor::db {
namespace {

// Reads the file as raw bytes with no text translation, so two reads compare equal only if not one
// byte of the database changed between them.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Steps the statement to its end and joins the first column of each row with commas: rows "a" and
// "b" give "a,b", and no rows give an empty string.
std::string column(Connection& c, const std::string& sql) {
    Statement s(c, sql);
    std::string out;
    while (s.step())
        out += (out.empty() ? "" : ",") + displayText(s.column(0));
    return out;
}

// Hangs on the hook that open() runs once connected: a file that open() had to create gets the
// schema, and a file that was already there is only checked. Connections in these tests that skip
// this hook get neither.
void prepare(Connection& c) {
    c.afterConnect = [](Connection& con, bool created) {
        if (created)
            createSchema(con);
        else
            verifySchema(con);
    };
}

TEST(Schema, AFreshFileHoldsTheSevenTablesAndAStarterCatalogue) {
    test::TempDir dir;
    Connection c;
    prepare(c);
    // Naming the database touches nothing; the file exists only after open() below.
    c.setDatabase("fresh.db");
    c.open();
    EXPECT_TRUE(std::filesystem::exists("fresh.db"));
    EXPECT_EQ(column(c, "select name from sqlite_schema where type = 'table' and name not like "
                        "'sqlite%' order by name"),
              "Tipos_Apneas,clasificacion_modalidad,competiciones,marcas,participantes,resultados,"
              "tipos_pruebas");
    EXPECT_EQ(column(c, "select Codigo from tipos_pruebas where Codigo in "
                        "('CNF','DIN','EST','STA') order by 1"),
              "CNF,DIN,EST,STA");
    // Defaults and constraints the program relies on.
    c.exec("insert into marcas (id_comp, id_part, Cod_apnea) values (1, 1, 'DIN')");
    // Minutos and Segundos take a default of zero when the insert leaves them out.
    EXPECT_EQ(column(c, "select Minutos || ':' || Segundos from marcas"), "0:0");
    // A second mark for the same competition, participant and discipline breaks a uniqueness rule,
    // so exec throws.
    EXPECT_THROW(c.exec("insert into marcas (id_comp, id_part, Cod_apnea) values (1, 1, 'DIN')"),
                 DbError);
    // Leaving out the participant's number makes the insert fail, so the column has no default to
    // fall back on.
    EXPECT_THROW(c.exec("insert into participantes (id_comp, Nombre) values (1, 'sin número')"),
                 DbError);
    // 'a' gets id 1 and 'b' gets 2; after 2 is deleted, 'c' gets 3, so a deleted id is not handed
    // out again.
    c.exec("insert into competiciones (Nombre) values ('a'), ('b'); delete from competiciones "
           "where id = 2;"
           "insert into competiciones (Nombre) values ('c')");
    EXPECT_EQ(column(c, "select id from competiciones where Nombre = 'c'"), "3"); // never reused
    c.close();
    c.open(); // the second time the file is checked, not created
    // Rows 'a' and 'c' survive the reopen, which shows that the check changed nothing.
    EXPECT_EQ(column(c, "select count(*) from competiciones"), "2");
}

// Each case damages a freshly created file in one way. Opening it again must then throw a DbError
// that names the table or column and the file, leave the connection closed and leave the file's
// bytes as they were.
TEST(Schema, AFileMissingATableOrAColumnIsNamedAndLeftAlone) {
    test::TempDir dir;
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"DROP TABLE marcas", "no tiene la tabla «marcas»"},
        {"ALTER TABLE resultados DROP COLUMN Penal",
         "falta la columna «Penal» de la tabla «resultados»"},
        {"ALTER TABLE Tipos_Apneas RENAME TO otra", "no tiene la tabla «Tipos_Apneas»"},
    };
    for (const auto& k : cases) {
        // Removing the file first makes each case create a new file, instead of opening the one
        // the previous case damaged.
        std::filesystem::remove("old.db");
        {
            // Declaring this connection in an inner scope ends its life before the file is read
            // and reopened below.
            Connection setup;
            prepare(setup);
            setup.setDatabase("old.db");
            setup.open();
            setup.exec(k.sql);
        }
        // Snapshot taken before the failing open, so the comparison at the end proves that
        // verification wrote nothing.
        const std::string before = readAll("old.db");
        Connection c;
        prepare(c);
        c.setDatabase("old.db");
        try {
            c.open();
            // Reached only if open() accepted the damaged file.
            ADD_FAILURE() << "opened a file after: " << k.sql;
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(k.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("«old.db»"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(c.isOpen());
        EXPECT_EQ(readAll("old.db"), before) << k.sql;
    }
}

TEST(Schema, ColumnNamesInAnotherCaseAreTheSameColumns) {
    test::TempDir dir;
    {
        Connection setup;
        // No hook is set here, so the upper-case table is created by hand and open() neither
        // creates nor checks anything.
        setup.setDatabase("lower.db");
        setup.open();
        setup.exec("create table COMPETICIONES (ID integer primary key, FECHA date, NOMBRE text, "
                   "LUGAR text)");
    }
    Connection c;
    c.setDatabase("lower.db");
    c.open();
    try {
        // Called directly, because this connection has no afterConnect hook to run it.
        verifySchema(c);
        FAIL();
    } catch (const DbError& e) {
        // competiciones passes with its upper-case names; the next table is the one missing.
        EXPECT_NE(std::string(e.what()).find("tipos_pruebas"), std::string::npos) << e.what();
    }
}

TEST(Connection, AFileThatCouldNotBePreparedIsRemovedAndAnOpenFileIsNotAFile) {
    test::TempDir dir;
    Connection c;
    c.setDatabase("half.db");
    // The hook creates a table and then throws, so the file open() just made holds only part of a
    // schema.
    c.afterConnect = [](Connection& con, bool) {
        con.exec("create table a (x)");
        throw DbError("falla a propósito");
    };
    EXPECT_THROW(c.open(), DbError);
    // open() passes on the hook's error and deletes the file it had created.
    EXPECT_FALSE(std::filesystem::exists("half.db"));

    // A file that exists but holds text is reported as invalid, and because open() did not create
    // it, it stays on disk.
    std::ofstream("junk.db") << "esto no es una base de datos";
    Connection junk;
    prepare(junk);
    junk.setDatabase("junk.db");
    try {
        junk.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no es una base de datos válida"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists("junk.db"));
    // Uses SQLite's version numbering, major times 1000000 plus minor times 1000 plus patch, so
    // 3042000 means 3.42.0.
    EXPECT_GE(sqliteVersionNumber(), 3042000);
}

TEST(Connection, ALinkedFileIsFollowedAndALinkToNothingIsNamed) {
    test::TempDir dir;
    std::filesystem::create_directory("sync");
    {
        Connection real;
        real.setDatabase("sync/real.db");
        // exec is called with no open(), and the table and row still land in the file, as the
        // linked read below shows.
        real.exec("create table t (x); insert into t values (1)");
    }
    // The link target is relative, so it resolves from the link's own folder to sync/real.db.
    std::filesystem::create_symlink("sync/real.db", "linked.db");
    {
        Connection linked;
        linked.setDatabase("linked.db");
        linked.exec("insert into t values (2)");
        // The row written through the link sits beside the row written to the real file, so both
        // names reach one database.
        EXPECT_EQ(column(linked, "select group_concat(x) from t"), "1,2");
    }
    // Writing through the link left it a link; no plain file replaced it.
    EXPECT_TRUE(std::filesystem::is_symlink("linked.db"));

    std::filesystem::create_symlink("missing/real.db", "dangling.db");
    Connection dangling;
    dangling.setDatabase("dangling.db");
    try {
        dangling.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("«missing/real.db», que no existe"), std::string::npos)
            << e.what();
    }
    // The failed open leaves the dangling link as it was and creates neither the target nor its
    // folder.
    EXPECT_TRUE(std::filesystem::is_symlink("dangling.db"));
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST(Connection, BeforeConnectNamesTheFile) {
    test::TempDir dir;
    Connection c;
    c.setDatabase("other.db");
    // beforeConnect runs before the file is opened, and the name it sets replaces the one given to
    // setDatabase.
    c.beforeConnect = [](Connection& con) { con.setDatabase("named.db"); };
    c.open();
    EXPECT_TRUE(std::filesystem::exists("named.db"));
    EXPECT_FALSE(std::filesystem::exists("other.db"));
}

} // namespace
} // namespace pelagor::db
