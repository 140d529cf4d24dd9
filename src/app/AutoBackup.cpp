// The automatic backups while the program runs.
#include "app/AutoBackup.h"

#include "app/Messages.h"

#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace pelagor {

AutoBackup* gAutoBackup = nullptr;

AutoBackup::AutoBackup(std::string dataFolder, QWidget* window)
    : mStore(std::move(dataFolder)), mWindow(window) {}

void AutoBackup::atStart() {
    take(BackupReason::Start);
}

void AutoBackup::afterBulkOperation() {
    if (mSchedule.due(localNow())) take(BackupReason::Bulk);
}

BackupEntry AutoBackup::now(BackupReason reason) {
    const LocalSeconds moment = localNow();
    BackupEntry entry = mStore.take(reason, moment);
    mSchedule.taken(moment);
    return entry;
}

void AutoBackup::take(BackupReason reason) {
    const LocalSeconds moment = localNow();
    try {
        mStore.take(reason, moment);
        mSchedule.taken(moment);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelagor: copia de seguridad: %s\n", e.what());
        if (!mSchedule.reportFailure(moment) || !mWindow) return;
        // Told once, in a box that leaves the window usable.
        auto* box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Pelagor"),
            QStringLiteral("No se ha podido hacer la copia de seguridad automática.\n\n") +
                QString::fromUtf8(e.what()) +
                QStringLiteral("\n\nPuede seguir trabajando: sus datos se guardan como siempre. "
                               "Pelagor lo volverá a intentar más tarde y no repetirá este "
                               "aviso hasta que lo vuelva a abrir."),
            QMessageBox::Ok, mWindow);
        box->setObjectName(QStringLiteral("MsgCopias"));
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
}

void bulkOperationDone() {
    if (gAutoBackup) gAutoBackup->afterBulkOperation();
}

} // namespace pelagor
