// The automatic backups of the data folder: a consistent copy of pelagorData.db and of
// StartList.ini in a folder of its own under copias/, named by date and time, at each start and
// after bulk operations (at most every few minutes); the last 20 are kept and, for a month, the
// last of each day. A backup is listed, and put back after the current data is itself backed up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor {

namespace db {
class Connection;
}

// A moment as the wall clock of the machine reads it (local time), counted as seconds, so that
// days are whole days of the calendar the user sees.
using LocalSeconds = std::chrono::local_seconds;
LocalSeconds localNow();

// Why a backup was taken; part of its name.
enum class BackupReason { Start, Bulk, Manual, BeforeRestore, BeforeImport, BeforeDelete };
std::string_view backupReasonWord(BackupReason reason); // "inicio", "operacion", …
std::string backupReasonText(BackupReason reason);      // "Al abrir el programa", …

struct BackupEntry {
    std::string folder; // the backup's folder under copias/
    std::string name;   // the folder's own name: "2026-12-13_09-30-05_inicio"
    LocalSeconds taken{};
    BackupReason reason = BackupReason::Manual;
    std::uintmax_t bytes = 0; // of the database copy
    bool hasIni = false;      // a StartList.ini was there to copy
};

// The name of a backup taken at `taken`: "2026-12-13_09-30-05_inicio".
std::string backupName(LocalSeconds taken, BackupReason reason);
// The moment as the backups dialog shows it: "13/12/2026" and "09:30:05".
std::string backupDayText(LocalSeconds taken);
std::string backupTimeText(LocalSeconds taken);
// Reads a name made by backupName; std::nullopt for any other name.
std::optional<BackupEntry> parseBackupName(std::string_view name);

// Which of the backups taken at `taken` (any order) go: all but the newest 20 and, among those
// of the last 30 days (today and the 29 days before it), the newest of each day. Returns the
// indexes into `taken` to remove.
inline constexpr std::size_t kBackupsKept = 20;
inline constexpr int kBackupDaysKept = 30;
std::vector<std::size_t> backupsToRemove(const std::vector<LocalSeconds>& taken, LocalSeconds now);

class BackupStore {
public:
    // `dataFolder` holds pelagorData.db and StartList.ini; the backups go in its copias/.
    explicit BackupStore(std::string dataFolder, std::string databaseFile = "pelagorData.db",
                         std::string iniFile = "StartList.ini");

    std::string folder() const; // …/copias

    // Takes a backup now and prunes the old ones. Throws (DbError or FileError) with a Spanish
    // message naming what failed; nothing half-made is left in copias/.
    BackupEntry take(BackupReason reason, LocalSeconds now = localNow());
    // The backups in copias/, newest first; folders of other names are left out.
    std::vector<BackupEntry> list() const;
    // Puts `entry` back: first a backup of the current data (returned), then the database
    // through `live` (in place, see db::restoreDatabase) and StartList.ini (the backup's, or
    // none when the backup had none). Throws with a Spanish message; a failure before the
    // database is put back leaves everything as it was.
    BackupEntry restore(db::Connection& live, const BackupEntry& entry,
                        LocalSeconds now = localNow());

private:
    std::string mDataFolder;
    std::string mDatabaseFile;
    std::string mIniFile;
    BackupEntry takeUnpruned(BackupReason reason, LocalSeconds now);
    void prune(LocalSeconds now) const;
};

// When the next backup after a bulk operation is due: at most one every `minutes` minutes,
// counted from the last backup taken (at the start, by hand or after a bulk operation). A
// failure is to be told to the user once per run: `reportFailure` says whether this is the
// first.
class BackupSchedule {
public:
    explicit BackupSchedule(int minutes = 10) : mInterval(minutes * 60) {}
    bool due(LocalSeconds now) const { return !mLast || now - *mLast >= mInterval; }
    void taken(LocalSeconds now) { mLast = now; }
    // Call after a failed backup; true the first time in this run. A failed attempt also counts
    // as the last one, so that a full disk is not tried again after every operation.
    bool reportFailure(LocalSeconds now);

private:
    std::chrono::seconds mInterval;
    std::optional<LocalSeconds> mLast;
    bool mReported = false;
};

} // namespace pelagor
