// The automatic backups of the data folder.
#include "data/Backups.h"

#include "core/Errors.h"
#include "core/TextFile.h"
#include "db/Backup.h"
#include "db/Connection.h"
#include "db/DbError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include <unistd.h>

namespace pelagor {

namespace fs = std::filesystem;

namespace {

// One row of kReasons: the reason, the word written into a backup's folder name and read back from
// it, and the Spanish text shown for it.
struct ReasonName {
    BackupReason reason;
    const char* word;
    const char* text;
};
// Searched in order by backupReasonWord, backupReasonText and parseBackupName, so the first row
// whose word matches a name decides its reason.
constexpr std::array<ReasonName, 6> kReasons{{
    {BackupReason::Start, "inicio", "Al abrir el programa"},
    {BackupReason::Bulk, "operacion", "Tras una operación en bloque"},
    {BackupReason::Manual, "manual", "Hecha a mano"},
    {BackupReason::BeforeRestore, "antes-de-restaurar", "Antes de restaurar otra copia"},
    {BackupReason::BeforeImport, "antes-de-importar", "Antes de importar una competición"},
    {BackupReason::BeforeDelete, "antes-de-borrar", "Antes de borrar una competición"},
}};

// True only when all of `text` is read as an int: trailing characters, an empty text or a value
// out of int's range fail, so "2a" and "" give false.
bool readNumber(std::string_view text, int& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Prefix of the scratch folder a backup is built in. Such a name has no dash at position 4, so
// parseBackupName refuses it and list never shows a half-made backup.
const char* const kPartial = ".parcial-";

} // namespace

// Rebuilds the wall clock from local calendar fields, so that day boundaries follow the machine's
// time zone. localtime_r fills the caller's own std::tm.
LocalSeconds localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and the +1.
    const local_days day =
        local_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
    return day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

// A value missing from kReasons falls back to "manual", so every name made by backupName is still
// one that parseBackupName accepts.
std::string_view backupReasonWord(BackupReason reason) {
    for (const auto& r : kReasons)
        if (r.reason == reason) return r.word;
    return "manual";
}

// Empty for a value missing from kReasons.
std::string backupReasonText(BackupReason reason) {
    for (const auto& r : kReasons)
        if (r.reason == reason) return r.text;
    return "";
}

// The date and time part takes exactly 20 characters for a four-digit year, which matches the
// fixed positions parseBackupName checks. Example: 13 Dec 2026 09:30:05 with Start gives
// "2026-12-13_09-30-05_inicio".
std::string backupName(LocalSeconds taken, BackupReason reason) {
    using namespace std::chrono;
    const local_days day = floor<days>(taken);
    const year_month_day ymd{day};
    // The time of day is whatever part of `taken` lies past its midnight.
    const hh_mm_ss<seconds> time{taken - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u_%02d-%02d-%02d_", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text + std::string(backupReasonWord(reason));
}

std::string backupDayText(LocalSeconds taken) {
    using namespace std::chrono;
    // floor, not plain division, so that moments before 1970 still fall on the right calendar day.
    const year_month_day ymd{floor<days>(taken)};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(ymd.day()), unsigned(ymd.month()),
                  int(ymd.year()));
    return text;
}

std::string backupTimeText(LocalSeconds taken) {
    using namespace std::chrono;
    const hh_mm_ss<seconds> time{taken - floor<days>(taken)};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

// The size test asks for the 20 characters of date and time plus at least one character of word.
std::optional<BackupEntry> parseBackupName(std::string_view name) {
    // YYYY-MM-DD_HH-MM-SS_word, perhaps followed by "-2", "-3"… for two in one second.
    if (name.size() < 21 || name[4] != '-' || name[7] != '-' || name[10] != '_' ||
        name[13] != '-' || name[16] != '-' || name[19] != '_')
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readNumber(name.substr(0, 4), y) || !readNumber(name.substr(5, 2), mo) ||
        !readNumber(name.substr(8, 2), d) || !readNumber(name.substr(11, 2), h) ||
        !readNumber(name.substr(14, 2), mi) || !readNumber(name.substr(17, 2), s))
        return std::nullopt;
    using namespace std::chrono;
    // ok() rejects impossible dates such as 2026-02-30, which readNumber alone lets through.
    // Hours, minutes and seconds are bounded by hand.
    const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    // Everything after the second '_': the reason word, perhaps with a counter.
    std::string_view word = name.substr(20);
    BackupEntry entry;
    bool known = false;
    for (const auto& r : kReasons) {
        const std::string_view w = r.word;
        // The bare word, or the word, a '-' and one or more digits, as takeUnpruned adds for a
        // second backup in the same second. "inicio-2" matches; "inicio-" and "inicio-x" don't.
        if (word == w ||
            (word.size() > w.size() + 1 && word.substr(0, w.size()) == w && word[w.size()] == '-' &&
             word.substr(w.size() + 1).find_first_not_of("0123456789") == std::string_view::npos)) {
            entry.reason = r.reason;
            known = true;
            break;
        }
    }
    // A folder with an unknown word is treated as not being a backup at all.
    if (!known) return std::nullopt;
    entry.name = std::string(name);
    // The moment comes from the name alone, not from file times.
    entry.taken = local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    return entry;
}

std::vector<std::size_t> backupsToRemove(const std::vector<LocalSeconds>& taken, LocalSeconds now) {
    using namespace std::chrono;
    std::vector<std::size_t> order(taken.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Newest first; equal moments by position, so that the rule gives one answer.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return taken[a] > taken[b]; });
    const local_days today = floor<days>(now);
    // Today and the 29 days before it, when kBackupDaysKept is 30.
    const local_days firstDay = today - days{kBackupDaysKept - 1};
    std::vector<bool> keep(taken.size(), false);
    // Because `order` runs newest first, the first backup met for a day is that day's newest, and
    // dayKept then shuts out the rest of that day.
    std::map<local_days, bool> dayKept;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const std::size_t i = order[rank];
        // Example: 25 backups all taken today. Ranks 0–19 are kept here, and rank 0 is also kept
        // as the day's newest, so ranks 20–24 go. A backup from 40 days ago in rank 5 stays as one
        // of the newest 20.
        if (rank < kBackupsKept) keep[i] = true;
        const local_days day = floor<days>(taken[i]);
        // A moment later than today counts for no day.
        if (day >= firstDay && day <= today && !dayKept[day]) {
            dayKept[day] = true;
            keep[i] = true;
        }
    }
    std::vector<std::size_t> remove;
    // Returned in ascending index order of `taken`.
    for (std::size_t i = 0; i < taken.size(); ++i)
        if (!keep[i]) remove.push_back(i);
    return remove;
}

// A failed attempt also counts as the last one, so due() then waits a full interval. Only the
// first call on this object returns true.
bool BackupSchedule::reportFailure(LocalSeconds now) {
    mLast = now;
    if (mReported) return false;
    mReported = true;
    return true;
}

BackupStore::BackupStore(std::string dataFolder, std::string databaseFile, std::string iniFile)
    : mDataFolder(std::move(dataFolder)), mDatabaseFile(std::move(databaseFile)),
      mIniFile(std::move(iniFile)) {}

std::string BackupStore::folder() const {
    return (fs::path(mDataFolder) / "copias").string();
}

BackupEntry BackupStore::take(BackupReason reason, LocalSeconds now) {
    BackupEntry entry = takeUnpruned(reason, now);
    prune(now);
    return entry;
}

BackupEntry BackupStore::takeUnpruned(BackupReason reason, LocalSeconds now) {
    const fs::path copias = folder();
    std::error_code ec;
    // A plain file named copias fails the is_directory test even when no error code is set, and
    // the message then says so.
    fs::create_directories(copias, ec);
    if (ec || !fs::is_directory(copias))
        throw FileError("No se puede crear la carpeta de copias de seguridad «" + copias.string() +
                        "» (" + (ec ? ec.message() : std::string("hay un archivo con ese nombre")) +
                        ").");
    // Made under a name of this process's own (another copy of the program may be taking one in
    // the same second), then given the first free name: two in one second get "-2", "-3"….
    const std::string base = backupName(now, reason);
    // The process id keeps two running copies of the program from building in the same scratch
    // folder.
    const fs::path partial = copias / (kPartial + std::to_string(::getpid()) + "-" + base);
    // Clears any leftover scratch folder of the same name from an earlier run.
    fs::remove_all(partial, ec);
    BackupEntry entry;
    std::string name;
    try {
        fs::create_directory(partial, ec);
        if (ec)
            throw FileError("No se puede escribir en la carpeta de copias de seguridad «" +
                            copias.string() + "» (" + ec.message() + ").");
        const fs::path database = fs::path(mDataFolder) / mDatabaseFile;
        // Everything is written inside the scratch folder, so a failure here leaves no folder
        // under a backup name.
        db::backupDatabaseFile(database.string(), (partial / mDatabaseFile).string());
        const fs::path ini = fs::path(mDataFolder) / mIniFile;
        // The ini is optional: hasIni records whether there was one to copy.
        if (const std::optional<std::string> bytes = readFileIfExists(ini.string())) {
            replaceFileAtomically((partial / mIniFile).string(), *bytes);
            entry.hasIni = true;
        }
        // Tries base, then base-2, base-3…, until the rename lands on a free name.
        for (int n = 1;; ++n) {
            name = n == 1 ? base : base + "-" + std::to_string(n);
            if (fs::exists(copias / name, ec)) continue;
            fs::rename(partial, copias / name, ec);
            if (!ec) break;
            // A rename that failed because the name appeared in the meantime, for instance from
            // another process, moves on to the next number. Any other failure, or more than 1000
            // attempts, throws.
            if (!fs::exists(copias / name) || n > 1000)
                throw FileError("No se puede guardar la copia de seguridad «" +
                                (copias / name).string() + "» (" + ec.message() + ").");
        }
    } catch (...) {
        // Removing the scratch folder before rethrowing keeps copias/ free of half-made backups.
        fs::remove_all(partial, ec);
        throw;
    }
    entry.folder = (copias / name).string();
    entry.name = name;
    entry.taken = now;
    entry.reason = reason;
    entry.bytes = fs::file_size(copias / name / mDatabaseFile, ec);
    return entry;
}

std::vector<BackupEntry> BackupStore::list() const {
    std::vector<BackupEntry> entries;
    std::error_code ec;
    const fs::path copias = folder();
    // No copias/ folder yet means no backups, not an error.
    if (!fs::is_directory(copias, ec)) return entries;
    for (const auto& item : fs::directory_iterator(copias, ec)) {
        if (!item.is_directory(ec)) continue;
        std::optional<BackupEntry> entry = parseBackupName(item.path().filename().string());
        // A folder named like a backup but without a database file is skipped.
        if (!entry || !fs::is_regular_file(item.path() / mDatabaseFile, ec)) continue;
        entry->folder = item.path().string();
        entry->bytes = fs::file_size(item.path() / mDatabaseFile, ec);
        entry->hasIni = fs::is_regular_file(item.path() / mIniFile, ec);
        entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Newest first. Within one second the name decides, in descending order, so "…_inicio-2"
        // comes before "…_inicio".
        return a.taken != b.taken ? a.taken > b.taken : a.name > b.name;
    });
    return entries;
}

void BackupStore::prune(LocalSeconds now) const {
    const std::vector<BackupEntry> entries = list();
    std::vector<LocalSeconds> taken;
    taken.reserve(entries.size());
    for (const BackupEntry& e : entries)
        taken.push_back(e.taken);
    std::error_code ec;
    // The indexes refer to `entries`, because `taken` was filled in the same order.
    for (const std::size_t i : backupsToRemove(taken, now))
        fs::remove_all(entries[i].folder, ec); // one that cannot go now goes at the next backup
}

BackupEntry BackupStore::restore(db::Connection& live, const BackupEntry& entry, LocalSeconds now) {
    const fs::path source = fs::path(entry.folder) / mDatabaseFile;
    // The backup's database is checked before anything is touched, so a damaged copy stops the
    // restore while the current data is unchanged.
    db::checkDataFileCopy(source.string());
    const fs::path backupIni = fs::path(entry.folder) / mIniFile;
    // The ini bytes are read before the safety backup is taken, so the backup's own ini is what
    // gets restored.
    const std::optional<std::string> iniBytes = readFileIfExists(backupIni.string());
    // Not pruned before the restore: the backup being put back could be the one that goes.
    BackupEntry before = takeUnpruned(BackupReason::BeforeRestore, now);
    // The timings are made ready beside StartList.ini first, so that the database is put back
    // only when they can follow it; then one rename gives them.
    const fs::path ini = fs::path(mDataFolder) / mIniFile;
    const fs::path readyIni = fs::path(ini.string() + ".restaurando");
    std::error_code ec;
    if (iniBytes) replaceFileAtomically(readyIni.string(), *iniBytes);
    try {
        // If this throws, the waiting copy is removed and StartList.ini is left untouched.
        db::restoreDatabase(live, source.string());
    } catch (...) {
        fs::remove(readyIni, ec);
        throw;
    }
    // The backup's ini replaces the current one in one rename. A backup without an ini removes the
    // current ini, and removing one that does not exist is not an error.
    if (iniBytes)
        fs::rename(readyIni, ini, ec);
    else
        fs::remove(ini, ec);
    // The ini failed to reach its intended state: the rename failed, or the ini that should be
    // gone is still there. The remove below resets `ec`.
    if (ec && (iniBytes || fs::exists(ini))) {
        fs::remove(readyIni, ec);
        throw FileError("Se han restaurado los datos de la copia, pero no sus horarios de start "
                        "list: no se puede escribir «" +
                        ini.string() + "». Los datos de antes están en la copia «" + before.name +
                        "».");
    }
    // Pruning comes last, so the new safety backup counts among the newest.
    prune(now);
    return before;
}

} // namespace pelagor
