// The list of the automatic backups.
#include "app/BackupsDialog.h"

#include "app/AutoBackup.h"
#include "app/Messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pelagor {

namespace {

QString sizeText(std::uintmax_t bytes) {
    if (bytes < 1024 * 1024) return QString::number((bytes + 1023) / 1024) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1)
               .replace(QLatin1Char('.'), QLatin1Char(',')) +
           QStringLiteral(" MB");
}

} // namespace

TfCopias::TfCopias(AutoBackup& backups, std::function<bool(const BackupEntry&)> restore,
                   QWidget* parent)
    : QDialog(parent), mBackups(backups), mRestore(std::move(restore)) {
    setObjectName(QStringLiteral("TfCopias"));
    setWindowTitle(QStringLiteral("Copias de seguridad"));
    auto* layout = new QVBoxLayout(this);
    LCarpetaCopias = new QLabel(this);
    LCarpetaCopias->setObjectName(QStringLiteral("LCarpetaCopias"));
    LCarpetaCopias->setWordWrap(true);
    LCarpetaCopias->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LCarpetaCopias->setText(
        QStringLiteral("Las copias están en «") + QString::fromStdString(backups.store().folder()) +
        QStringLiteral("». Pelagor hace una al abrirse y otra, como mucho cada ") +
        QString::number(AutoBackup::kIntervalMinutes) +
        QStringLiteral(
            " minutos, tras cada operación en bloque (importar, calcular resultados o "
            "clasificaciones) y antes de borrar, importar o restaurar. Guarda las 20 últimas y, "
            "durante un mes, la última de cada día."));
    layout->addWidget(LCarpetaCopias);

    ListCopias = new QTreeWidget(this);
    ListCopias->setObjectName(QStringLiteral("ListCopias"));
    ListCopias->setRootIsDecorated(false);
    ListCopias->setAlternatingRowColors(true);
    ListCopias->setHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Hora"),
                                 QStringLiteral("Motivo"), QStringLiteral("Tamaño"),
                                 QStringLiteral("StartList.ini")});
    ListCopias->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(ListCopias, 1);

    auto* buttons = new QHBoxLayout;
    BCopiarAhora = new QPushButton(QStringLiteral("Hacer una copia ahora"), this);
    BCopiarAhora->setObjectName(QStringLiteral("BCopiarAhora"));
    BRestaurarCopia = new QPushButton(QStringLiteral("Restaurar la copia elegida…"), this);
    BRestaurarCopia->setObjectName(QStringLiteral("BRestaurarCopia"));
    BCerrarCopias = new QPushButton(QStringLiteral("Cerrar"), this);
    BCerrarCopias->setObjectName(QStringLiteral("BCerrarCopias"));
    buttons->addWidget(BCopiarAhora);
    buttons->addWidget(BRestaurarCopia);
    buttons->addStretch(1);
    buttons->addWidget(BCerrarCopias);
    layout->addLayout(buttons);

    connect(BCopiarAhora, &QPushButton::clicked, this, [this] { BCopiarAhoraClick(); });
    connect(BRestaurarCopia, &QPushButton::clicked, this, [this] { BRestaurarCopiaClick(); });
    connect(BCerrarCopias, &QPushButton::clicked, this, &QDialog::accept);
    connect(ListCopias, &QTreeWidget::currentItemChanged, this,
            [this] { BRestaurarCopia->setEnabled(ListCopias->currentItem() != nullptr); });
    resize(640, 420);
    refresh();
}

void TfCopias::refresh() {
    mEntries = mBackups.store().list();
    ListCopias->clear();
    for (const BackupEntry& e : mEntries) {
        auto* item = new QTreeWidgetItem(ListCopias);
        item->setText(0, QString::fromStdString(backupDayText(e.taken)));
        item->setText(1, QString::fromStdString(backupTimeText(e.taken)));
        item->setText(2, QString::fromStdString(backupReasonText(e.reason)));
        item->setText(3, sizeText(e.bytes));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(4, e.hasIni ? QStringLiteral("sí") : QStringLiteral("no"));
    }
    if (ListCopias->topLevelItemCount() > 0)
        ListCopias->setCurrentItem(ListCopias->topLevelItem(0));
    BRestaurarCopia->setEnabled(ListCopias->currentItem() != nullptr);
}

void TfCopias::BCopiarAhoraClick() {
    guarded([this] {
        mBackups.now(BackupReason::Manual);
        refresh();
    });
}

void TfCopias::BRestaurarCopiaClick() {
    guarded([this] {
        const int row = ListCopias->indexOfTopLevelItem(ListCopias->currentItem());
        if (row < 0 || row >= static_cast<int>(mEntries.size())) return;
        const BackupEntry entry = mEntries[static_cast<std::size_t>(row)];
        if (mRestore(entry)) refresh();
    });
}

} // namespace pelagor
