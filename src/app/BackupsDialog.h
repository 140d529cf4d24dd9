// The list of the automatic backups, with a backup taken now and a backup put back.
#pragma once

#include "data/Backups.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace pelagor {

class AutoBackup;

class TfCopias : public QDialog {
    Q_OBJECT
public:
    // `restore` puts the chosen backup back (asking first); true when it did.
    TfCopias(AutoBackup& backups, std::function<bool(const BackupEntry&)> restore, QWidget* parent);

    QLabel* LCarpetaCopias = nullptr;
    QTreeWidget* ListCopias = nullptr;
    QPushButton* BCopiarAhora = nullptr;
    QPushButton* BRestaurarCopia = nullptr;
    QPushButton* BCerrarCopias = nullptr;

    void refresh();

private:
    void BCopiarAhoraClick();
    void BRestaurarCopiaClick();
    AutoBackup& mBackups;
    std::function<bool(const BackupEntry&)> mRestore;
    std::vector<BackupEntry> mEntries;
};

} // namespace pelagor
