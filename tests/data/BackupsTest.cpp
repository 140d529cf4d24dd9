// The automatic backups: a whole database while another connection writes, the pruning rule,
// a restore that keeps what it replaced, and a failing backup that never stops the work.
#include "data/Backups.h"

#include "DataFixture.h"
#include "core/Errors.h"
#include "core/FileHelpers.h"
#include "core/TextFile.h"
#include "db/Backup.h"
#include "db/DbError.h"
#include "support/OtherProcess.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace pelagor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

LocalSeconds at(int y, unsigned m, unsigned d, int h = 12, int mi = 0, int s = 0) {
    return local_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// One query's rows on a connection of its own, read-only.
std::string readOnlyQuery(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!out.empty()) out += ";";
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                out +=
                    (c ? "," : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
    else
        out = std::string("error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

class Backups : public test::DataFixture {};

TEST_F(Backups, ACopyTakenWhileAnotherConnectionWritesHoldsOneCommittedStateWhole) {
    // Another connection commits batches of 40 rows, one competition id per batch, as fast as
    // it can; every copy must pass integrity_check and hold whole batches only.
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2("pelagorData.db", &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        for (int batch = 1; !stop && batch < 100000; ++batch) {
            std::string sql = "BEGIN IMMEDIATE;";
            for (int p = 1; p <= 40; ++p)
                sql += "INSERT INTO participantes (id_comp, id_part, Nombre) VALUES (" +
                       std::to_string(batch) + "," + std::to_string(p) +
                       ",'Atleta con un nombre largo " + std::to_string(p) + "');";
            sql += "COMMIT;";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                continue;
            }
            ++committed;
            std::this_thread::sleep_for(microseconds(500)); // a busy results desk, not a flood
        }
        sqlite3_close(db);
    });
    while (committed < 5)
        std::this_thread::yield();
    BackupStore store(dir.path().string());
    std::vector<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const BackupEntry e = store.take(BackupReason::Manual, at(2026, 12, 13, 9, 0, i));
        const std::string copy = e.folder + "/pelagorData.db";
        EXPECT_EQ(readOnlyQuery(copy, "PRAGMA integrity_check"), "ok");
        // Whole batches only: no competition id with fewer than its 40 rows.
        EXPECT_EQ(readOnlyQuery(copy, "SELECT count(*) FROM (SELECT id_comp FROM participantes "
                                      "GROUP BY id_comp HAVING count(*) <> 40)"),
                  "0");
        seen.push_back(readOnlyQuery(copy, "SELECT count(*) FROM participantes"));
        std::this_thread::sleep_for(milliseconds(5));
    }
    stop = true;
    writer.join();
    EXPECT_NE(seen.front(), "0");
    EXPECT_NE(seen.front(), seen.back()) << "the writer went on while the copies were taken";
    EXPECT_EQ(store.list().size(), 8u);
    for (const auto& item : fs::directory_iterator(store.folder()))
        EXPECT_EQ(item.path().filename().string().find(".parcial"), std::string::npos);
}

TEST(BackupPruning, KeepsTheLastTwentyAndTheNewestOfEachDayForAMonth) {
    const LocalSeconds now = at(2026, 12, 13, 18);
    const struct {
        const char* what;
        std::vector<LocalSeconds> taken;
        std::vector<std::size_t> removed;
    } cases[] = {
        {"nothing to prune", {at(2026, 12, 13, 9)}, {}},
        {"three a day, a month ago and older",
         {at(2026, 11, 13, 9), at(2026, 11, 13, 10), at(2026, 11, 14, 8), at(2026, 11, 14, 9),
          at(2026, 11, 14, 23, 59, 59)},
         {}}, // under 20: all stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(backupsToRemove(c.taken, now), c.removed) << c.what;

    // 30 backups today, a minute apart: the 20 newest stay (today's newest among them).
    std::vector<LocalSeconds> today;
    for (int i = 0; i < 30; ++i)
        today.push_back(at(2026, 12, 13, 10, i));
    std::vector<std::size_t> oldest10;
    for (std::size_t i = 0; i < 10; ++i)
        oldest10.push_back(i);
    EXPECT_EQ(backupsToRemove(today, now), oldest10);

    // 20 newest today, and older days each with a morning and an evening backup: each day of
    // the last 30 (today counted) keeps its evening one; day 30 back and older go whole.
    std::vector<LocalSeconds> month = today;
    month.erase(month.begin(), month.begin() + 10);
    struct Older {
        int daysBack;
        bool eveningKept;
    };
    const Older older[] = {{1, true}, {2, true}, {29, true}, {30, false}, {45, false}};
    std::vector<std::size_t> expected;
    for (const Older& o : older) {
        const local_days d = floor<days>(now) - days{o.daysBack};
        month.push_back(d + hours{8}); // morning: goes (not the newest of its day)
        expected.push_back(month.size() - 1);
        month.push_back(d + hours{20}); // evening: the day's newest
        if (!o.eveningKept) expected.push_back(month.size() - 1);
    }
    EXPECT_EQ(backupsToRemove(month, now), expected);

    // Names: made and read back; other folders are not backups.
    const LocalSeconds t = at(2026, 1, 2, 3, 4, 5);
    EXPECT_EQ(backupName(t, BackupReason::Start), "2026-01-02_03-04-05_inicio");
    ASSERT_TRUE(parseBackupName("2026-01-02_03-04-05_inicio"));
    EXPECT_EQ(parseBackupName("2026-01-02_03-04-05_inicio")->taken, t);
    EXPECT_EQ(parseBackupName("2026-01-02_03-04-05_antes-de-restaurar-3")->reason,
              BackupReason::BeforeRestore);
    for (const char* other : {"fotos", "2026-02-30_03-04-05_inicio", "2026-01-02_25-04-05_inicio",
                              "2026-01-02_03-04-05_otra", ".parcial-2026-01-02_03-04-05_inicio"})
        EXPECT_FALSE(parseBackupName(other)) << other;
}

TEST_F(Backups, OldBackupsArePrunedAsNewOnesAreTaken) {
    BackupStore store(dir.path().string());
    for (int d = 40; d >= 1; --d)
        store.take(BackupReason::Start, at(2026, 12, 13, 12) - days{d});
    for (int i = 0; i < 25; ++i)
        store.take(BackupReason::Bulk, at(2026, 12, 13, 12, i));
    const std::vector<BackupEntry> kept = store.list();
    // 20 from today, one for each of the 29 days before.
    ASSERT_EQ(kept.size(), 20u + 29u);
    EXPECT_EQ(kept.front().name, "2026-12-13_12-24-00_operacion");
    EXPECT_EQ(kept.back().name, "2026-11-14_12-00-00_inicio");
    // Two in one second are both kept under distinct names.
    const BackupEntry a = store.take(BackupReason::Manual, at(2026, 12, 13, 13));
    const BackupEntry b = store.take(BackupReason::Manual, at(2026, 12, 13, 13));
    EXPECT_EQ(a.name, "2026-12-13_13-00-00_manual");
    EXPECT_EQ(b.name, "2026-12-13_13-00-00_manual-2");
}

TEST_F(Backups, ARestoreReplacesTheFileInPlaceAndKeepsTheOneItReplaced) {
    const auto id = addCompetition("Open de invierno");
    addParticipant(1, "Ana");
    writeTextFile("StartList.ini", {"[1-DIN]", "horaInicio=09:00"});
    BackupStore store(dir.path().string());
    const BackupEntry morning = store.take(BackupReason::Start, at(2026, 12, 13, 9));
    EXPECT_TRUE(morning.hasIni);

    addParticipant(2, "Berta");
    writeTextFile("StartList.ini", {"[1-DIN]", "horaInicio=10:30"});
    struct stat before {};
    ::stat("pelagorData.db", &before);

    dm->QParticipantes.close();
    dm->QCompeticiones.close();
    const BackupEntry replaced = store.restore(dm->fdCon, morning, at(2026, 12, 13, 11));
    EXPECT_EQ(query("SELECT group_concat(Nombre) FROM participantes WHERE id_comp = " +
                    std::to_string(id)),
              "Ana");
    EXPECT_EQ(*readFileIfExists("StartList.ini"), "\xEF\xBB\xBF[1-DIN]\r\nhoraInicio=09:00\r\n");
    // The same file (another copy keeps working with it), whose saves go on.
    struct stat after {};
    ::stat("pelagorData.db", &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    dm->QCompeticiones.open();
    dm->QParticipantes.open();
    selectCompetition(id);
    addParticipant(3, "Carla");
    EXPECT_EQ(query("SELECT count(*) FROM participantes"), "2");
    // What was replaced is itself a backup.
    EXPECT_EQ(replaced.reason, BackupReason::BeforeRestore);
    EXPECT_EQ(readOnlyQuery(replaced.folder + "/pelagorData.db",
                            "SELECT group_concat(Nombre) FROM participantes"),
              "Ana,Berta");
    EXPECT_NE(readFileIfExists(replaced.folder + "/StartList.ini")->find("10:30"),
              std::string::npos);
    // A second copy of the program that had the file open reads the restored data and may save.
    EXPECT_EQ(test::runOtherCopy([] {
                  TDM other;
                  other.fdCon.exec("INSERT INTO participantes (id_comp, id_part, Nombre) VALUES "
                                   "(99, 1, 'Dora')");
                  return test::query(other.fdCon, "SELECT count(*) FROM participantes");
              }),
              "3");
}

TEST_F(Backups, ABrokenOrForeignCopyIsRefusedAndTheFileStaysAsItWas) {
    addCompetition("Open");
    BackupStore store(dir.path().string());
    const BackupEntry good = store.take(BackupReason::Manual, at(2026, 12, 13, 9));
    const std::string file = good.folder + "/pelagorData.db";
    // Not ours: another program's database.
    fs::remove(file);
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE fotos (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_THROW(store.restore(dm->fdCon, good, at(2026, 12, 13, 10)), db::DbError);
    // Damaged: its bytes cut short.
    const std::string bytes = test::readBytes("pelagorData.db");
    test::writeBytes(file, bytes.substr(0, bytes.size() / 2) + std::string(4096, 'x'));
    try {
        store.restore(dm->fdCon, good, at(2026, 12, 13, 10));
        ADD_FAILURE() << "a damaged copy was restored";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("no se puede usar"), std::string::npos) << e.what();
    }
    EXPECT_EQ(query("SELECT Nombre FROM competiciones"), "Open");
    EXPECT_EQ(store.list().size(), 1u) << "no backup of the current data was left by a refusal";
}

TEST_F(Backups, ABackupThatCannotBeWrittenFailsWithItsReasonAndTheWorkGoesOn) {
    addCompetition("Open");
    // copias/ cannot be made: a file has its name.
    test::writeBytes("copias", "no soy una carpeta");
    BackupStore store(dir.path().string());
    try {
        store.take(BackupReason::Start, at(2026, 12, 13, 9));
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("copias"), std::string::npos) << e.what();
    }
    fs::remove("copias");

    // The disk refuses the copy's bytes (a file size limit stands in for a full disk).
    for (int i = 0; i < 300; ++i)
        dm->fdCon.exec("INSERT INTO participantes (id_comp, id_part, Nombre) VALUES (999, " +
                       std::to_string(i) + ", '" + std::string(200, 'n') + "')");
    const std::string message = test::runOtherCopy([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            BackupStore(dir.path().string()).take(BackupReason::Bulk, at(2026, 12, 13, 9));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    });
    EXPECT_NE(message.find("No se ha podido copiar"), std::string::npos) << message;
    EXPECT_EQ(store.list().size(), 0u);
    EXPECT_EQ(test::entryCount(store.folder()), 0u) << "a half-made copy was left behind";

    // The user hears of it once; the schedule waits its interval before the next try.
    BackupSchedule schedule(10);
    EXPECT_TRUE(schedule.due(at(2026, 12, 13, 9)));
    EXPECT_TRUE(schedule.reportFailure(at(2026, 12, 13, 9)));
    EXPECT_FALSE(schedule.due(at(2026, 12, 13, 9, 9, 59)));
    EXPECT_TRUE(schedule.due(at(2026, 12, 13, 9, 10)));
    EXPECT_FALSE(schedule.reportFailure(at(2026, 12, 13, 9, 10)));
    // The data file is untouched and saves go on.
    addParticipant(1, "Ana");
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace pelagor
