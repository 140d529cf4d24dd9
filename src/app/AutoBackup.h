// The automatic backups while the program runs: one at the start, then one after a bulk
// operation when the last is older than the interval. A failure is told once, in a box that
// does not stop the work, and the work goes on.
#pragma once

#include "data/Backups.h"

#include <memory>
#include <string>

class QWidget;

namespace pelagor {

class AutoBackup {
public:
    static constexpr int kIntervalMinutes = 10;

    AutoBackup(std::string dataFolder, QWidget* window);
    BackupStore& store() { return mStore; }

    // The start's backup.
    void atStart();
    // After an import, "Calcular Resultados", a classification rebuild, a competition deleted…
    void afterBulkOperation();
    // Before an operation that removes much (a competition deleted): taken whatever the
    // interval, a failure told as the others.
    void before(BackupReason reason) { take(reason); }
    // A backup the user asked for: errors are thrown to the caller, who shows them.
    BackupEntry now(BackupReason reason);

private:
    void take(BackupReason reason);
    BackupStore mStore;
    BackupSchedule mSchedule{kIntervalMinutes};
    QWidget* mWindow;
};

// The program's automatic backups while the window is open; null before and after.
extern AutoBackup* gAutoBackup;
// Calls gAutoBackup->afterBulkOperation() when there is one.
void bulkOperationDone();

} // namespace pelagor
