// Whole-database copies with SQLite's online backup: a copy of the data file taken while other
// connections (this program's window, another copy of the program) may be writing, and the
// copy put back into an open connection.
#pragma once

#include <string>

namespace pelagor::db {

class Connection;

// Copies the database file `source` into a new file `destination` (which must not exist) in one
// backup step under a read transaction, so that the copy holds one committed state whole, never
// a half-written save. The source is opened read-only on a connection of its own: what an open
// transaction of the window has not committed yet is not copied. Waits up to `busyTimeoutMs`
// for a writer that holds the file. The copy is written and synced under a temporary name
// beside `destination` and then renamed. Throws DbError with a Spanish message naming the file.
void backupDatabaseFile(const std::string& source, const std::string& destination,
                        int busyTimeoutMs = 5000);

// Checks that `file` is a whole Pelagor data file (SQLite's quick_check, and the competitions
// table present); throws DbError with a Spanish message naming it otherwise.
void checkDataFileCopy(const std::string& file);

// Puts the database in `backupFile` back into `live`'s file, replacing all it holds, in place
// (same file, so that another copy of the program that has it open goes on with it and sees
// the change as another copy's save). The copy takes the live file's identity token, so that
// neither this connection nor another copy takes the restored file for a foreign one. `live`
// must be open and outside any transaction. Throws DbError; on failure the live file is as
// it was.
void restoreDatabase(Connection& live, const std::string& backupFile);

} // namespace pelagor::db
