// The page "Importar participantes": an entry list read from a spreadsheet (CSV, XLSX or ODS)
// into the selected competition. The file is read, its sheet chosen, the column of each field
// shown and changeable over a preview of the first rows; every line is checked before anything
// is written, the lines that cannot be taken are listed with their reasons, and the import is
// one transaction.
#include "app/AutoBackup.h"
#include "app/Messages.h"
#include "app/TPrincipal.h"
#include "app/pages/ImportState.h"
#include "app/pages/PageLayout.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "exchange/ParticipantImport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace pelagor {

namespace {
// Rows of the sheet shown under the headers.
constexpr int kPreviewRows = 20;

std::vector<exchange::ColumnChoice> choicesFor(const std::vector<exchange::ImportDiscipline>& d) {
    using exchange::ImportField;
    std::vector<exchange::ColumnChoice> list{{ImportField::None, ""},     {ImportField::Nombre, ""},
                                             {ImportField::Apellidos, ""}, {ImportField::Sexo, ""},
                                             {ImportField::Licencia, ""},  {ImportField::Equipo, ""},
                                             {ImportField::Nacimiento, ""},
                                             {ImportField::Nacionalidad, ""}};
    for (const auto& discipline : d)
        list.push_back({ImportField::Marca, discipline.code});
    return list;
}

QString cellShown(const exchange::Cell& cell) {
    using Kind = exchange::Cell::Kind;
    if (!cell.text.empty() || cell.kind == Kind::Text) return qs(cell.text);
    if (cell.kind == Kind::Empty) return {};
    if (cell.kind == Kind::Time) {
        const long long s = std::llround(cell.number * 86400);
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QString::number(cell.number, 'g', 15);
}
} // namespace

void TPrincipal::buildImportPage() {
    auto* layout = ui::pageColumn(TIImportar);
    auto* fileRow = new QHBoxLayout;
    fileRow->setContentsMargins(8, 8, 8, 4);
    auto* fileCaption = new QLabel(ui::text("&Archivo:"), TIImportar);
    EArchivoImportar = new QLineEdit(TIImportar);
    EArchivoImportar->setObjectName(QStringLiteral("EArchivoImportar"));
    EArchivoImportar->setPlaceholderText(ui::text("Hoja de cálculo: .xlsx, .ods o .csv"));
    fileCaption->setBuddy(EArchivoImportar);
    BElegirArchivoImportar = new QToolButton(TIImportar);
    BElegirArchivoImportar->setObjectName(QStringLiteral("BElegirArchivoImportar"));
    BElegirArchivoImportar->setText(QStringLiteral("…"));
    BElegirArchivoImportar->setToolTip(ui::text("Elegir el archivo"));
    BCargarArchivo = new QPushButton(ui::text("&Cargar"), TIImportar);
    BCargarArchivo->setObjectName(QStringLiteral("BCargarArchivo"));
    BCargarArchivo->setToolTip(ui::text("Leer el archivo y ver sus primeras líneas"));
    fileRow->addWidget(fileCaption);
    fileRow->addWidget(EArchivoImportar, 1);
    fileRow->addWidget(BElegirArchivoImportar);
    fileRow->addWidget(BCargarArchivo);
    layout->addLayout(fileRow);

    auto* sheetRow = new QHBoxLayout;
    sheetRow->setContentsMargins(8, 0, 8, 4);
    auto* sheetCaption = new QLabel(ui::text("&Hoja:"), TIImportar);
    CBHojaImportar = new QComboBox(TIImportar);
    CBHojaImportar->setObjectName(QStringLiteral("CBHojaImportar"));
    CBHojaImportar->setMinimumWidth(200);
    sheetCaption->setBuddy(CBHojaImportar);
    sheetRow->addWidget(sheetCaption);
    sheetRow->addWidget(CBHojaImportar);
    sheetRow->addStretch(1);
    layout->addLayout(sheetRow);

    auto* help = new QLabel(ui::text("La primera fila de la tabla dice qué dato da cada columna; "
                                     "cámbielo si hace falta."),
                            TIImportar);
    help->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(help);
    GridImportar = new QTableWidget(TIImportar);
    GridImportar->setObjectName(QStringLiteral("GridImportar"));
    GridImportar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridImportar->verticalHeader()->setDefaultSectionSize(24);
    layout->addWidget(GridImportar, 4);

    LResumenImportar = new QLabel(TIImportar);
    LResumenImportar->setObjectName(QStringLiteral("LResumenImportar"));
    LResumenImportar->setWordWrap(true);
    LResumenImportar->setContentsMargins(8, 2, 8, 2);
    QFont bold = LResumenImportar->font();
    bold.setBold(true);
    LResumenImportar->setFont(bold);
    layout->addWidget(LResumenImportar);
    ListImportar = new QListWidget(TIImportar);
    ListImportar->setObjectName(QStringLiteral("ListImportar"));
    ListImportar->setToolTip(ui::text("Líneas que no se importarán, y avisos sobre las columnas"));
    layout->addWidget(ListImportar, 1);

    auto* bottom = ui::toolBar(TIImportar, "TBImportar", 50);
    auto* mode = new QGroupBox(ui::text(" Si el participante ya está "), bottom);
    RBActualizarImportar = new QRadioButton(ui::text("Actualizar y añadir"), mode);
    RBActualizarImportar->setObjectName(QStringLiteral("RBActualizarImportar"));
    RBActualizarImportar->setChecked(true);
    RBReemplazar = new QRadioButton(ui::text("Reemplazar la lista de la competición"), mode);
    RBReemplazar->setObjectName(QStringLiteral("RBReemplazar"));
    RBReemplazar->setToolTip(ui::text("Quita de la competición a los participantes que el archivo "
                                      "no tiene, con sus marcas y resultados"));
    auto* modeRow = new QHBoxLayout(mode);
    modeRow->setContentsMargins(8, 2, 8, 2);
    modeRow->addWidget(RBActualizarImportar);
    modeRow->addWidget(RBReemplazar);
    BImportar = ui::wrapButton(bottom, "BImportar", "Importar", 110, 44);
    auto* row = ui::rowOf(bottom);
    row->addWidget(mode);
    row->addStretch(1);
    row->addWidget(BImportar);
    layout->addWidget(bottom);

    connect(BElegirArchivoImportar, &QToolButton::clicked, this,
            &TPrincipal::BElegirArchivoImportarClick);
    connect(BCargarArchivo, &QPushButton::clicked, this, &TPrincipal::BCargarArchivoClick);
    connect(EArchivoImportar, &QLineEdit::returnPressed, this, &TPrincipal::BCargarArchivoClick);
    connect(CBHojaImportar, &QComboBox::currentIndexChanged, this,
            [this] { guarded([this] { showImportSheet(); }); });
    connect(RBReemplazar, &QRadioButton::toggled, this,
            [this] { guarded([this] { planImportShown(); }); });
    connect(BImportar, &QPushButton::clicked, this, &TPrincipal::BImportarClick);
}

void TPrincipal::BImportarParticipantesClick() {
    guarded([this] {
        finishPendingEdits();
        if (db::isNull(DM->currentCompetitionId())) {
            showMessage(
                ui::text("Elija antes la competición a la que importar los participantes."));
            return;
        }
        DM->actualizar();
        mImport = std::make_unique<ImportState>();
        mImport->disciplines = exchange::competitionDisciplines(*DM);
        {
            QSignalBlocker quiet(CBHojaImportar);
            CBHojaImportar->clear();
        }
        GridImportar->clear();
        GridImportar->setRowCount(0);
        GridImportar->setColumnCount(0);
        ListImportar->clear();
        LResumenImportar->clear();
        RBActualizarImportar->setChecked(true);
        setTitle(competitionTitle("Importar participantes"));
        showPage(TIImportar);
        EArchivoImportar->setFocus();
    });
}

void TPrincipal::BElegirArchivoImportarClick() {
    guarded([this] {
        const QString path = QFileDialog::getOpenFileName(
            this, ui::text("Importar participantes"), EArchivoImportar->text(),
            ui::text("Hojas de cálculo (*.xlsx *.ods *.csv *.txt);;Todos los archivos (*)"));
        if (path.isEmpty()) return;
        EArchivoImportar->setText(path);
        BCargarArchivoClick();
    });
}

void TPrincipal::BCargarArchivoClick() {
    guarded([this] {
        if (!mImport) return;
        const std::string path = EArchivoImportar->text().trimmed().toStdString();
        if (path.empty()) {
            showMessage(ui::text("Escriba o elija el archivo que quiere importar."));
            return;
        }
        // What was read before stays until the new file is read whole.
        exchange::Workbook book = exchange::readSpreadsheet(path);
        mImport->book = std::move(book);
        mImport->sheet = -1;
        QSignalBlocker quiet(CBHojaImportar);
        CBHojaImportar->clear();
        int first = -1;
        for (std::size_t i = 0; i < mImport->book.sheets.size(); ++i) {
            const auto& sheet = mImport->book.sheets[i];
            CBHojaImportar->addItem(qs(sheet.name) +
                                    (sheet.hidden ? ui::text(" (oculta)") : QString()));
            if (first < 0 && !sheet.hidden && !sheet.rows.empty()) first = static_cast<int>(i);
        }
        CBHojaImportar->setCurrentIndex(std::max(first, 0));
        showImportSheet();
    });
}

void TPrincipal::showImportSheet() {
    if (!mImport || CBHojaImportar->currentIndex() < 0) return;
    const int index = CBHojaImportar->currentIndex();
    if (index >= static_cast<int>(mImport->book.sheets.size())) return;
    mImport->sheet = index;
    const exchange::Sheet& sheet = mImport->book.sheets[static_cast<std::size_t>(index)];
    mImport->layout = exchange::detectLayout(sheet, mImport->disciplines);
    // Without a row of titles every row is data, and the columns are chosen by hand.
    const int headerRow = mImport->layout.headerRow;
    // The preview: the header row's texts as the column titles, a row of choices, and the
    // first rows under the headers.
    std::size_t columns = mImport->layout.columns.size();
    const std::size_t last =
        std::min(sheet.rows.size(), static_cast<std::size_t>(headerRow + 1 + kPreviewRows));
    for (std::size_t r = static_cast<std::size_t>(headerRow + 1); r < last; ++r)
        columns = std::max(columns, sheet.rows[r].size());
    mImport->layout.columns.resize(columns);
    GridImportar->clear();
    GridImportar->setColumnCount(static_cast<int>(columns));
    const int shown = static_cast<int>(last) - headerRow - 1;
    GridImportar->setRowCount(1 + std::max(shown, 0));
    QStringList titles;
    const auto& header = headerRow >= 0 ? sheet.rows[static_cast<std::size_t>(headerRow)]
                                        : std::vector<exchange::Cell>{};
    for (std::size_t c = 0; c < columns; ++c)
        titles << (c < header.size() && mImport->layout.headerRow >= 0 ? cellShown(header[c])
                                                                       : QString::number(c + 1));
    GridImportar->setHorizontalHeaderLabels(titles);
    QStringList lineNumbers{ui::text("Dato")};
    const std::vector<exchange::ColumnChoice> choices = choicesFor(mImport->disciplines);
    for (std::size_t c = 0; c < columns; ++c) {
        auto* box = new QComboBox(GridImportar);
        box->setObjectName(QStringLiteral("CBColumnaImportar%1").arg(c + 1));
        for (const auto& choice : choices)
            box->addItem(qs(exchange::choiceCaption(choice)));
        const auto found = std::find(choices.begin(), choices.end(), mImport->layout.columns[c]);
        box->setCurrentIndex(found == choices.end() ? 0
                                                    : static_cast<int>(found - choices.begin()));
        connect(box, &QComboBox::currentIndexChanged, this, [this, c, choices](int i) {
            guarded([this, c, &choices, i] {
                if (!mImport || i < 0) return;
                mImport->layout.columns[c] = choices[static_cast<std::size_t>(i)];
                planImportShown();
            });
        });
        GridImportar->setCellWidget(0, static_cast<int>(c), box);
    }
    for (int r = 0; r < shown; ++r) {
        const auto& row = sheet.rows[static_cast<std::size_t>(headerRow + 1 + r)];
        lineNumbers << QString::number(headerRow + 2 + r);
        for (std::size_t c = 0; c < row.size() && c < columns; ++c)
            GridImportar->setItem(r + 1, static_cast<int>(c),
                                  new QTableWidgetItem(cellShown(row[c])));
    }
    GridImportar->setVerticalHeaderLabels(lineNumbers);
    GridImportar->resizeColumnsToContents();
    planImportShown();
}

void TPrincipal::planImportShown() {
    if (!mImport || mImport->sheet < 0) return;
    const exchange::Sheet& sheet = mImport->book.sheets[static_cast<std::size_t>(mImport->sheet)];
    ListImportar->clear();
    if (sheet.rows.empty()) {
        mImport->plan = {};
        LResumenImportar->setText(ui::text("La hoja está vacía: no hay nada que importar."));
        return;
    }
    const bool chosen = std::any_of(
        mImport->layout.columns.begin(), mImport->layout.columns.end(),
        [](const exchange::ColumnChoice& c) { return c.field == exchange::ImportField::Nombre; });
    if (!chosen) {
        mImport->plan = {};
        LResumenImportar->setText(
            ui::text("Ninguna columna da el nombre: ninguna de las primeras filas tiene el título "
                     "«Nombre» (o «Name»). Elija en la primera fila de la tabla la columna del "
                     "nombre y las demás."));
        return;
    }
    const auto mode = RBReemplazar->isChecked() ? exchange::ImportMode::Replace
                                                : exchange::ImportMode::UpdateAndAdd;
    mImport->plan = exchange::planImport(sheet, mImport->layout, mImport->disciplines);
    exchange::matchCompetition(*DM, mImport->plan, mode);
    const auto& plan = mImport->plan;
    for (const auto& r : plan.refused)
        ListImportar->addItem(ui::text("Línea ") + QString::number(r.line) +
                              (r.column.empty()
                                   ? QString()
                                   : ui::text(", columna «") + qs(r.column) + ui::text("»")) +
                              ui::text(": ") + qs(r.reason) + ui::text("."));
    for (const auto& note : plan.notes)
        ListImportar->addItem(qs(note));
    std::set<int> refusedLines;
    for (const auto& r : plan.refused)
        refusedLines.insert(r.line);
    QString summary = QString::number(plan.athletes.size()) +
                      ui::text(" participantes para importar: ") + QString::number(plan.added) +
                      ui::text(" nuevos y ") + QString::number(plan.updated) +
                      ui::text(" ya registrados, que se actualizan.");
    if (!refusedLines.empty())
        summary +=
            ui::text(" ") + QString::number(refusedLines.size()) +
            (refusedLines.size() == 1 ? ui::text(" línea no se importará (ver la lista).")
                                      : ui::text(" líneas no se importarán (ver la lista)."));
    if (!plan.removed.empty())
        summary += ui::text(" Se quitarán ") + QString::number(plan.removed.size()) +
                   ui::text(" participantes que el archivo no tiene.");
    LResumenImportar->setText(summary);
}

void TPrincipal::BImportarClick() {
    guarded([this] {
        if (!mImport || mImport->sheet < 0) {
            showMessage(ui::text("Cargue antes el archivo que quiere importar."));
            return;
        }
        // The competition may have changed since the file was read.
        planImportShown();
        const auto& plan = mImport->plan;
        if (plan.athletes.empty() && plan.removed.empty()) {
            showMessage(ui::text("No hay participantes que importar."));
            return;
        }
        std::set<int> refusedLines;
        for (const auto& r : plan.refused)
            refusedLines.insert(r.line);
        if (!refusedLines.empty() || !plan.removed.empty()) {
            QString question = ui::text("Se importarán ") + QString::number(plan.athletes.size()) +
                               ui::text(" participantes.");
            if (!refusedLines.empty())
                question += ui::text("\r\n") + QString::number(refusedLines.size()) +
                            ui::text(" líneas del archivo no se importarán (están en la lista).");
            if (!plan.removed.empty())
                question += ui::text("\r\nSe quitarán de la competición ") +
                            QString::number(plan.removed.size()) +
                            ui::text(" participantes que el archivo no tiene, con sus marcas "
                                     "anunciadas y sus resultados.");
            question += ui::text("\r\n¿Importar?");
            if (!askYesNo(question)) return;
        }
        const auto mode = RBReemplazar->isChecked() ? exchange::ImportMode::Replace
                                                    : exchange::ImportMode::UpdateAndAdd;
        exchange::applyImport(*DM, plan, mode);
        bulkOperationDone();
        QString done = ui::text("Importados ") + QString::number(plan.athletes.size()) +
                       ui::text(" participantes: ") + QString::number(plan.added) +
                       ui::text(" nuevos y ") + QString::number(plan.updated) +
                       ui::text(" actualizados");
        if (!plan.removed.empty())
            done += ui::text("; ") + QString::number(plan.removed.size()) + ui::text(" quitados");
        showMessage(done + ui::text("."));
        BParticipantesClick();
    });
}

} // namespace pelagor
