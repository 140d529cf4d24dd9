// Whole-database copies with SQLite's online backup.
#include "db/Backup.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/FileCopy.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace pelagor::db {

namespace {

// sqlite3_close_v2 lets a handle be released even while a statement or backup on it is still
// unfinished; closing is then deferred until those end instead of failing.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle openFile(const std::string& path, int flags, const std::string& what) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // The handle is owned before rc is checked, because SQLite can allocate a connection even when
    // opening fails; the throw below then closes it. The message comes from that connection when
    // there is one, else from the bare code.
    DbHandle handle(db);
    if (rc != SQLITE_OK)
        throw DbError("No se puede abrir " + what + " «" + path + "».", rc,
                      db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Extended result codes make later errors on this connection carry the detailed code, not just
    // the primary one.
    sqlite3_extended_result_codes(db, 1);
    return handle;
}

// Copies every page of `from` ("main") into `to` ("main") in one step; retries while the file
// is busy, up to `busyTimeoutMs`.
void copyPages(sqlite3* to, sqlite3* from, int busyTimeoutMs, const std::string& what) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    // Errors of backup_init are recorded on the destination connection, so the message is read
    // from `to`.
    if (backup == nullptr)
        throw DbError("No se puede copiar " + what + ".", sqlite3_extended_errcode(to),
                      sqlite3_errmsg(to));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    int rc = SQLITE_OK;
    for (;;) {
        // A page count of -1 copies all remaining pages in one call. BUSY and LOCKED are retried
        // every 20 ms until the deadline. With busyTimeoutMs 5000 that is about 250 tries. Any
        // other code, DONE included, ends the loop.
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // finish runs on every path so the backup object is freed. Its code is reported only when the
    // step itself reached DONE; otherwise the step's failure is the one reported.
    const int finish = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finish == SQLITE_OK) return;
    const int code = rc == SQLITE_DONE ? finish : rc;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw DbError("No se ha podido copiar " + what +
                          ": otro programa u otra copia de Pelagor tiene el archivo ocupado. "
                          "Vuelva a intentarlo en un momento.",
                      code);
    throw DbError("No se ha podido copiar " + what + ".", code, sqlite3_errstr(code));
}

// Returns an empty string when the table is missing, has no row or holds NULL. Finalizing a
// statement that was never prepared is a no-op.
std::string liveToken(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::string token;
    if (sqlite3_prepare_v2(db, "SELECT token FROM identidad_archivo", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text(stmt, 0))
            token = reinterpret_cast<const char*>(text);
    sqlite3_finalize(stmt);
    return token;
}

void run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    // sqlite3_exec runs every statement in `sql` in turn. The error text is copied before it is
    // freed, so the throw does not read freed memory.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string detail = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK) throw DbError("No se ha podido preparar la copia.", rc, detail);
}

} // namespace

void backupDatabaseFile(const std::string& source, const std::string& destination,
                        int busyTimeoutMs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(source, ec))
        throw DbError("No existe el archivo de datos «" + source + "» del que hacer la copia.");
    // The copy is built beside the destination and renamed only once complete, so `destination`
    // never holds a half-written copy. The remove clears a leftover from an earlier failed
    // attempt.
    const std::string temporary = destination + ".parcial";
    fs::remove(temporary, ec);
    try {
        DbHandle from = openFile(source, SQLITE_OPEN_READONLY, "el archivo de datos");
        sqlite3_busy_timeout(from.get(), busyTimeoutMs);
        DbHandle to = openFile(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               "la copia de seguridad");
        copyPages(to.get(), from.get(), busyTimeoutMs, "el archivo de datos «" + source + "»");
        // One sync for the whole copy: the backup's own commit under synchronous=FULL.
        to.reset();
    } catch (...) {
        fs::remove(temporary, ec);
        // SQLite's rollback journal for the temporary file is also removed, so a later attempt
        // does not replay it.
        fs::remove(temporary + "-journal", ec);
        throw;
    }
    fs::rename(temporary, destination, ec);
    // If the rename fails, the finished temporary copy is deleted rather than left beside the
    // destination.
    if (ec) {
        fs::remove(temporary, ec);
        throw DbError("No se ha podido guardar la copia de seguridad «" + destination + "» (" +
                      ec.message() + ").");
    }
}

void checkDataFileCopy(const std::string& file) {
    // The file must pass quickCheckFile with the exact verdict "ok". It also needs a
    // `competiciones` table; a failed prepare counts as not ours.
    const std::string verdict = quickCheckFile(file);
    if (verdict != "ok")
        throw DbError("La copia «" + file +
                          "» está dañada o no es un archivo de datos: no se "
                          "puede usar.",
                      0, verdict);
    DbHandle db = openFile(file, SQLITE_OPEN_READONLY, "la copia");
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db.get(),
                                      "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name "
                                      "= 'competiciones'",
                                      -1, &stmt, nullptr);
    const bool ours = rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    if (!ours) throw DbError("El archivo «" + file + "» no es un archivo de datos de Pelagor.");
}

void restoreDatabase(Connection& live, const std::string& backupFile) {
    live.open();
    // The restore overwrites every page of the live file, so it is refused while a save holds a
    // transaction on it.
    if (live.inTransaction())
        throw DbError("No se puede restaurar una copia mientras se está guardando.");
    checkDataFileCopy(backupFile);
    // The copy is prepared in memory (its token made the live file's), then put in place in one
    // step: the live file holds either its old pages or all the new ones.
    DbHandle memory =
        openFile(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "la memoria de trabajo");
    {
        // The copy file is closed when this block ends, before the live file is written.
        DbHandle from = openFile(backupFile, SQLITE_OPEN_READONLY, "la copia");
        copyPages(memory.get(), from.get(), live.busyTimeout(), "la copia «" + backupFile + "»");
    }
    const std::string token = liveToken(live.handle());
    // The live file's token replaces whatever token the copy carried. If the live file has none,
    // the copy keeps its own.
    if (!token.empty()) {
        run(memory.get(), "CREATE TABLE IF NOT EXISTS identidad_archivo (token VARCHAR(40) NOT "
                          "NULL); DELETE FROM identidad_archivo;");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(memory.get(), "INSERT INTO identidad_archivo (token) VALUES (?)", -1,
                           &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, token.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw DbError("No se ha podido preparar la copia.", rc);
    }
    live.checkFileIdentity();
    // The pages go from memory into the live connection, not from the copy file.
    copyPages(live.handle(), memory.get(), live.busyTimeout(),
              "la copia en el archivo de datos «" + live.database() + "»");
}

} // namespace pelagor::db
