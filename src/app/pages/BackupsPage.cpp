// The backups dialog opened from the menu page, and one competition carried to another laptop
// from the competitions page.
#include "app/AutoBackup.h"
#include "app/BackupsDialog.h"
#include "app/Messages.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "db/Statement.h"
#include "exchange/CompetitionTransfer.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <filesystem>

namespace pelagor {

namespace {

QString momentText(LocalSeconds t) {
    return QString::fromStdString(backupDayText(t) + " a las " + backupTimeText(t));
}

// A file chosen in Qt's own file dialog (the same on every desktop, and one a test can answer).
QString chooseFile(QWidget* parent, const char* caption, const QString& proposed, bool save) {
    QFileDialog dialog(parent, ui::text(caption), proposed,
                       ui::text("Competiciones de Pelagor (*.pelagor)"));
    dialog.setObjectName(QStringLiteral("DlgArchivoCompeticion"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) dialog.setDefaultSuffix(QStringLiteral("pelagor"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString dataFolder() {
    return QDir::currentPath();
}

} // namespace

void TPrincipal::BCopiasSeguridadClick() {
    guarded([this] {
        finishPendingEdits();
        if (!gAutoBackup) return;
        auto restore = [this](const BackupEntry& entry) {
            if (!askYesNo(ui::text("¿Restaurar la copia del ") + momentText(entry.taken) +
                          ui::text("?\r\nLos datos de ahora (todas las competiciones y sus "
                                   "horarios) se sustituyen por los de la copia. Antes se guarda "
                                   "una copia de ellos, que podrá restaurar si cambia de "
                                   "opinión.")))
                return false;
            finishPendingEdits();
            DM->cerrarDatasets();
            BackupEntry before;
            try {
                before = gAutoBackup->store().restore(DM->fdCon, entry);
            } catch (...) {
                DM->DataModuleCreate();
                DM->notifySaved();
                BMenuInicialClick();
                throw;
            }
            DM->DataModuleCreate();
            // The file's whole content changed: what is kept beside the window is read again.
            DM->notifySaved();
            BMenuInicialClick();
            showMessage(ui::text("Restaurada la copia del ") + momentText(entry.taken) +
                        ui::text(". Los datos que había están en la copia «") + qs(before.name) +
                        ui::text("»."));
            return true;
        };
        auto* dialog = new TfCopias(*gAutoBackup, restore, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

void TPrincipal::BExportarCompeticionClick() {
    guarded([this] {
        finishPendingEdits();
        const db::Value id = DM->currentCompetitionId();
        if (!std::holds_alternative<std::int64_t>(id)) {
            showMessage(ui::text("Elija antes la competición que quiere exportar."));
            return;
        }
        const std::int64_t competition = std::get<std::int64_t>(id);
        std::string name, date;
        {
            db::Statement s(DM->fdCon, "SELECT Nombre, Fecha FROM competiciones WHERE id = ?1");
            s.bind(1, id);
            if (s.step()) {
                name = db::displayText(s.column(0));
                date = db::displayText(s.column(1));
            }
        }
        const QString proposed =
            QDir(dataFolder()).filePath(qs(exchange::competitionFileName(name, date)));
        const QString path = chooseFile(this, "Exportar la competición", proposed, true);
        if (path.isEmpty()) return;
        exchange::exportCompetition(kDatabaseFileName, competition, dataFolderFile("StartList.ini"),
                                    path.toStdString());
        showMessage(ui::text("Exportada la competición «") + qs(name) + ui::text("» a «") + path +
                    ui::text("».\r\nEn el otro ordenador, ábrala con «Importar competición» en la "
                             "página de competiciones."));
    });
}

void TPrincipal::BImportarCompeticionClick() {
    guarded([this] {
        finishPendingEdits();
        const QString path = chooseFile(this, "Importar una competición", dataFolder(), false);
        if (path.isEmpty()) return;
        const exchange::CompetitionFileInfo info =
            exchange::inspectCompetitionFile(DM->fdCon, path.toStdString());
        auto existing = exchange::ExistingCompetition::Refuse;
        if (info.existingId) {
            if (!askYesNo(ui::text("Ya hay en esta carpeta de datos una competición «") +
                          qs(info.name) + ui::text("»") +
                          (info.date.empty() ? QString() : ui::text(" del ") + qs(info.date)) +
                          ui::text(".\r\n¿Reemplazarla por la del archivo? Se sustituyen sus "
                                   "participantes, marcas, resultados, clasificaciones y "
                                   "horarios; antes se hace una copia de seguridad."))) {
                showMessage(ui::text("No se ha importado nada."));
                return;
            }
            existing = exchange::ExistingCompetition::Replace;
        }
        if (gAutoBackup) {
            try {
                gAutoBackup->now(BackupReason::BeforeImport);
            } catch (const std::exception& e) {
                if (!askYesNo(ui::text("No se ha podido hacer la copia de seguridad antes de "
                                       "importar:\r\n") +
                              QString::fromUtf8(e.what()) +
                              ui::text("\r\n¿Importar de todos modos?")))
                    return;
            }
        }
        DM->cerrarDatasets();
        std::int64_t id = 0;
        try {
            id = exchange::importCompetition(DM->fdCon, dataFolderFile("StartList.ini"),
                                             path.toStdString(), existing);
        } catch (...) {
            DM->DataModuleCreate();
            DM->notifySaved();
            BCompeticionesClick();
            throw;
        }
        DM->DataModuleCreate();
        DM->notifySaved();
        DM->QCompeticiones.locate("id", db::Value{id});
        DM->actualizar();
        BCompeticionesClick();
        showMessage(ui::text("Importada la competición «") + qs(info.name) + ui::text("» con ") +
                    QString::number(info.participants) + ui::text(" participantes."));
    });
}

} // namespace pelagor
