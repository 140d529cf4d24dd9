// The start-list page: the discipline selector, the start order with its groups, times and
// pauses, and the buttons that change the timing, print or preview the start list and the
// judges' sheet, and write the start-list and timetable files.
#include "app/Messages.h"
#include "core/IniFile.h"
#include "core/CallSchedule.h"
#include "app/Announcer.h"
#include "app/PrintJob.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/Discipline.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "exchange/CsvExport.h"
#include "exchange/XlsxExport.h"
#include "printing/Impresion.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include <set>
#include <stdexcept>

namespace pelagor {

namespace {

// One width per column, in header order. The seven values cover the kStartListColumns columns.
constexpr int kStartListColumnWidths[kStartListColumns] = {30, 257, 50, 53, 63, 55, 55};
// The bottom bar's buttons; a print button and its preview button take a little more room
// than one button.
constexpr int kButtonWidth = 136;
// A print button and its preview button together take 96 + 64 = 160 pixels, against 136 for an
// ordinary button.
constexpr int kPrintButtonWidth = 96;
constexpr int kPreviewButtonWidth = 64;

// The new item has no owner until setItem hands it to the table.
QTableWidgetItem* startListCell(const QString& text, int column) {
    auto* item = new QTableWidgetItem(text);
    // From the announced performance on, the columns are centred.
    item->setTextAlignment(column >= kColMarcaAnunciada ? Qt::AlignCenter
                                                        : Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}

// Adapts showMessage to the std::string callback that the exchange functions take for their
// messages to the user.
void tellUser(const std::string& text) {
    showMessage(qs(text));
}

} // namespace

// Builds the start-list page and connects its buttons. The table starts empty; the rows come from
// calcularStartList.
void TPrincipal::buildStartListPage() {
    auto* layout = ui::pageColumn(TIStartList);

    ui::DisciplineBarLayout bar;
    bar.captionWidth = 76;
    bar.captionRight = true;
    bar.captionLeft = 0;
    bar.selectorLeft = 10;
    bar.selectorHeight = 40;
    bar.nameHeight = 24;
    const auto top = ui::disciplineBar(TIStartList, layout, "ToolBarStartList", "LStartListModal",
                                       "CBModalidadStartList", "LStartListModalExt", bar);
    ToolBarStartList = top.bar;
    LStartListModal = top.caption;
    CBModalidadStartList = top.selector;
    LStartListModalExt = top.name;

    StrGridStartList = new QTableWidget(0, kStartListColumns, TIStartList);
    StrGridStartList->setObjectName(QStringLiteral("StrGridStartList"));
    QStringList headers;
    // A string_view is not guaranteed to end in a null character, so the text is built from its
    // data and size.
    for (std::string_view h : kStartListHeaders)
        headers << QString::fromUtf8(h.data(), static_cast<qsizetype>(h.size()));
    StrGridStartList->setHorizontalHeaderLabels(headers);
    StrGridStartList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StrGridStartList->setSelectionBehavior(QAbstractItemView::SelectRows);
    StrGridStartList->setSelectionMode(QAbstractItemView::SingleSelection);
    StrGridStartList->setShowGrid(true);
    StrGridStartList->setWordWrap(false);
    StrGridStartList->setAlternatingRowColors(true);
    StrGridStartList->verticalHeader()->hide();
    StrGridStartList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StrGridStartList->verticalHeader()->setDefaultSectionSize(28);
    QHeaderView* header = StrGridStartList->horizontalHeader();
    // Moving sections changes only the visual order. startListTableRows reads cells by logical
    // column, so the rows it returns keep the header order.
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    for (int c = 0; c < kStartListColumns; ++c)
        StrGridStartList->setColumnWidth(c, kStartListColumnWidths[c]);
    // The announced-time column starts hidden; fillStartListTable later decides which announced
    // column to hide for each discipline.
    StrGridStartList->setColumnHidden(kColTiempoAnunciado, true);
    StrGridStartListApplyStyleLookup();
    layout->addWidget(StrGridStartList, 1);
    layout->addSpacing(5);

    ToolBarStartListBase = ui::toolBar(TIStartList, "ToolBarStartListBase", 48);
    auto makeButton = [this](const char* objectName, const char* caption, const char* hint,
                             int width) {
        // Seven captions do not fit the window's width on one line each: they wrap.
        QPushButton* b = ui::wrapButton(ToolBarStartListBase, objectName, caption, width, 44, 13);
        // A null hint leaves the button without a tooltip.
        if (hint) b->setToolTip(ui::text(hint));
        return b;
    };
    BCambiarStartList =
        makeButton("BCambiarStartList", "Modificar condiciones", nullptr, kButtonWidth);
    BImprimirSL = makeButton("BImprimirSL", "Imprimir Start list", nullptr, kPrintButtonWidth);
    BVistaPreviaSL = makeButton("BVistaPreviaSL", "Vista previa", "Vista previa de la Start list",
                                kPreviewButtonWidth);
    BImprimirJueces =
        makeButton("BImprimirJueces", "Imprimir para Jueces", nullptr, kPrintButtonWidth);
    BVistaPreviaJueces = makeButton("BVistaPreviaJueces", "Vista previa",
                                    "Vista previa de la hoja para Jueces", kPreviewButtonWidth);
    BExportCSV = makeButton("BExportCSV", "Exportar a CSV StartList",
                            "Exportar Start List a un archivo CSV", kButtonWidth);
    BExportarHorario =
        makeButton("BExportarHorario", "Exportar a CSV Horario General", nullptr, kButtonWidth);
    // The workbook of every discipline sits in the bar above, which has the room.
    BExportarXlsxStartList =
        ui::wrapButton(ToolBarStartList, "BExportarXlsxStartList", "Exportar XLSX", 80, 40, 13);
    BExportarXlsxStartList->setToolTip(
        ui::text("Las start lists de todas las modalidades en un libro de hoja de cálculo "
                 "(StartList.xlsx), una hoja por modalidad"));
    // The label shows red text and stays empty until showStartListDelay finds a delay other than
    // zero.
    LRetrasoStartList = new QLabel(ToolBarStartList);
    LRetrasoStartList->setObjectName(QStringLiteral("LRetrasoStartList"));
    QPalette late = LRetrasoStartList->palette();
    late.setColor(QPalette::WindowText, QColor(200, 30, 30));
    LRetrasoStartList->setPalette(late);
    BPantallaLlamadas =
        ui::wrapButton(ToolBarStartList, "BPantallaLlamadas", "Pantalla de llamadas", 90, 40, 13);
    BPantallaLlamadas->setToolTip(
        ui::text("Cuenta atrás hasta cada top y llamadas habladas, en una ventana propia (F11: "
                 "pantalla completa)"));
    ui::rowOf(ToolBarStartList)->addWidget(LRetrasoStartList);
    ui::rowOf(ToolBarStartList)->addWidget(BPantallaLlamadas);
    ui::rowOf(ToolBarStartList)->addWidget(BExportarXlsxStartList);
    auto* bottom = ui::rowOf(ToolBarStartListBase);
    bottom->setSpacing(4);
    bottom->addWidget(BCambiarStartList);
    // Each preview button sits against the print button of its sheet.
    auto addPair = [bottom](QPushButton* print, QPushButton* preview) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(print);
        pair->addWidget(preview);
        bottom->addLayout(pair);
    };
    addPair(BImprimirSL, BVistaPreviaSL);
    addPair(BImprimirJueces, BVistaPreviaJueces);
    bottom->addWidget(BExportCSV);
    bottom->addStretch(1);
    bottom->addWidget(BExportarHorario);
    layout->addWidget(ToolBarStartListBase);

    // The page is opened from the competitions page.
    connect(BStartList, &QPushButton::clicked, this, &TPrincipal::BStartListClick);
    connect(CBModalidadStartList, &QComboBox::currentIndexChanged, this,
            &TPrincipal::CBModalidadStartListChange);
    connect(BCambiarStartList, &QPushButton::clicked, this, &TPrincipal::BCambiarStartListClick);
    connect(BImprimirSL, &QPushButton::clicked, this, &TPrincipal::BImprimirSLClick);
    connect(BImprimirJueces, &QPushButton::clicked, this, &TPrincipal::BImprimirJuecesClick);
    connect(BVistaPreviaSL, &QPushButton::clicked, this, &TPrincipal::BVistaPreviaSLClick);
    connect(BVistaPreviaJueces, &QPushButton::clicked, this, &TPrincipal::BVistaPreviaJuecesClick);
    connect(BExportCSV, &QPushButton::clicked, this, &TPrincipal::BExportCSVClick);
    connect(BExportarHorario, &QPushButton::clicked, this, &TPrincipal::BExportarHorarioClick);
    connect(BExportarXlsxStartList, &QPushButton::clicked, this,
            &TPrincipal::BExportarXlsxStartListClick);
    connect(BPantallaLlamadas, &QPushButton::clicked, this, &TPrincipal::BPantallaLlamadasClick);
}

// The same 12-pixel bold font and centred alignment go to the header view and to each header item
// that exists. The header's height is fixed at 40 pixels.
void TPrincipal::StrGridStartListApplyStyleLookup() {
    QHeaderView* header = StrGridStartList->horizontalHeader();
    QFont f = header->font();
    f.setPixelSize(12);
    f.setBold(true);
    header->setFont(f);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < StrGridStartList->columnCount(); ++c)
        if (QTableWidgetItem* item = StrGridStartList->horizontalHeaderItem(c)) {
            item->setFont(f);
            item->setTextAlignment(Qt::AlignCenter);
        }
    header->setFixedHeight(40);
}

// Returns without showing the page when the competition has no disciplines. Otherwise the page is
// shown by calcularStartList, at the end of the change handler.
void TPrincipal::BStartListClick() {
    guarded([this] {
        finishPendingEdits();
        DM->actualizar();
        if (DM->QTiposApnea.isEmpty()) {
            showMessage(ui::text("La competición no tiene modalidades.\r\nAñádalas con el botón "
                                 "«Modalidades» antes de abrir su Start List."));
            return;
        }
        fillDisciplineSelector(CBModalidadStartList); // its change runs once, below
        // With the remembered code cleared, a failure in the change below has no earlier
        // discipline to go back to and relocates none.
        mStartListCode.clear();
        // Saves the values of the discipline shown before, loads the first one's, computes the
        // list and shows the page.
        CBModalidadStartListChange();
        setTitle(competitionTitle("Start List"));
    });
}

// The parameters of the discipline shown are saved before the cursor moves to the new one. If the
// new code is not found, the handler returns after the save, with the remembered code and the
// table left as they were.
void TPrincipal::CBModalidadStartListChange() {
    guarded([this] {
        if (CBModalidadStartList->count() == 0) return;
        const QString code = CBModalidadStartList->currentText();
        auto& disciplines = DM->QTiposApnea;
        try {
            guardarParametrosStartList();
            if (!disciplines.locate("codigo", db::Value{code.toStdString()})) return;
            cargarParametrosStartList();
        } catch (...) {
            // Nothing has changed yet: the page stays on the discipline it showed.
            QSignalBlocker quiet(CBModalidadStartList);
            CBModalidadStartList->setCurrentIndex(CBModalidadStartList->findText(mStartListCode));
            if (!mStartListCode.isEmpty())
                disciplines.locate("codigo", db::Value{mStartListCode.toStdString()});
            throw;
        }
        // The code is remembered only after its parameters have loaded, so the catch above always
        // returns to a discipline that loaded.
        mStartListCode = code;
        // Clearing the rows makes fillStartListTable create new items for every cell rather than
        // reuse the old ones.
        StrGridStartList->setRowCount(0);
        auto& q = DM->qMarcasStartList;
        q.close();
        // The query is closed before its parameter changes and opened again, so it returns the
        // performances of the newly selected discipline.
        q.setParam("apnea", db::Value{code.toStdString()});
        q.open();
        LStartListModalExt->setText(qs(disciplines.asString("Nombre")));
        calcularStartList();
    });
}

// Throws when nothing is selected. Null columns leave the StartListEntry fields at their defaults.
// The code chooses between the timed and distance layouts, and the page's own settings feed
// computeStartList. The page is shown only after the table is filled.
void TPrincipal::calcularStartList() {
    if (CBModalidadStartList->currentIndex() < 0)
        throw std::runtime_error("No hay ninguna modalidad seleccionada.");
    const std::string code = CBModalidadStartList->currentText().toStdString();
    auto& q = DM->qMarcasStartList;
    if (!q.isOpen()) q.open();
    std::vector<StartListEntry> entries;
    entries.reserve(static_cast<std::size_t>(q.recordCount()));
    for (q.first(); !q.eof(); q.next()) {
        StartListEntry e;
        e.idPart = q.asInteger("id_part");
        // A name another program stored at any length is listed cut, as the grids show it.
        e.nombre = shortText(q.asString("Nombreparticipante"), 200);
        if (!q.isNull("Unidades")) e.unidades = q.asFloat("Unidades");
        if (!q.isNull("Minutos")) e.minutos = q.asInteger("Minutos");
        if (!q.isNull("Segundos")) e.segundos = q.asInteger("Segundos");
        entries.push_back(std::move(e));
    }
    fillStartListTable(
        computeStartList(entries, isTimedDiscipline(code), startListParamsFromPage()));
    showPage(TIStartList);
}

// Keeps a copy of the computed table, including its per-row info, for the call screen, then reuses
// existing cells and creates the missing ones. Repainting is switched off during the fill so that
// the table is not redrawn after every cell. Only the column named by hiddenColumn is hidden; when
// it names neither announced column, both are shown.
void TPrincipal::fillStartListTable(const StartListTable& table) {
    mStartListShown = table;
    showStartListDelay();
    QTableWidget* grid = StrGridStartList;
    grid->setUpdatesEnabled(false);
    const int rowCount = static_cast<int>(table.rows.size());
    grid->setRowCount(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        const StartListRow& row = table.rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < kStartListColumns; ++c) {
            const QString text = qs(row[static_cast<std::size_t>(c)]);
            if (QTableWidgetItem* item = grid->item(r, c))
                item->setText(text);
            else
                grid->setItem(r, c, startListCell(text, c));
        }
    }
    grid->setColumnHidden(kColMarcaAnunciada, table.hiddenColumn == kColMarcaAnunciada);
    grid->setColumnHidden(kColTiempoAnunciado, table.hiddenColumn == kColTiempoAnunciado);
    grid->setUpdatesEnabled(true);
}

// Reads back the texts the table shows. A cell without an item gives an empty string, and the row
// count is the table's.
std::vector<StartListRow> TPrincipal::startListTableRows() const {
    std::vector<StartListRow> rows(static_cast<std::size_t>(StrGridStartList->rowCount()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < kStartListColumns; ++c)
            if (const QTableWidgetItem* item = StrGridStartList->item(static_cast<int>(r), c))
                rows[r][static_cast<std::size_t>(c)] = item->text().toStdString();
    return rows;
}

// Throws before building the sheet when no discipline is selected.
printing::StartListSheet TPrincipal::startListSheet() const {
    // The code decides between distances and times, so a sheet without one would be wrong.
    if (CBModalidadStartList->currentIndex() < 0)
        throw std::runtime_error("No hay ninguna modalidad seleccionada.");
    // The rows come from the table as shown, so print and preview match the screen.
    return printing::StartListSheet{DM->currentCompetitionName(),
                                    CBModalidadStartList->currentText().toStdString(),
                                    LStartListModalExt->text().toStdString(), startListTableRows()};
}

void TPrincipal::BImprimirSLClick() {
    guarded([this] {
        const printing::StartListSheet sheet = startListSheet();
        runPrintJob(qs(printing::startListJobTitle(sheet)),
                    [&](printing::Canvas& canvas) { printing::imprimirStartList(canvas, sheet); });
    });
}

void TPrincipal::BImprimirJuecesClick() {
    guarded([this] {
        const printing::StartListSheet sheet = startListSheet();
        runPrintJob(qs(printing::judgesJobTitle(sheet)),
                    [&](printing::Canvas& canvas) { printing::imprimirJueces(canvas, sheet); });
    });
}

void TPrincipal::BVistaPreviaSLClick() {
    guarded([this] {
        const printing::StartListSheet sheet = startListSheet();
        previewSheet(this, qs(printing::startListJobTitle(sheet)),
                     [&](printing::Canvas& canvas) { printing::imprimirStartList(canvas, sheet); });
    });
}

void TPrincipal::BVistaPreviaJuecesClick() {
    guarded([this] {
        const printing::StartListSheet sheet = startListSheet();
        previewSheet(this, qs(printing::judgesJobTitle(sheet)),
                     [&](printing::Canvas& canvas) { printing::imprimirJueces(canvas, sheet); });
    });
}

// The CSV is written from the table's texts, not recomputed from the data.
void TPrincipal::BExportCSVClick() {
    guarded([this] {
        exchange::exportarStartList(LStartListModalExt->text().toStdString(),
                                    CBModalidadStartList->currentText().toStdString(),
                                    startListTableRows(), tellUser);
    });
}

void TPrincipal::BExportarHorarioClick() {
    guarded([] { exchange::exportarHorario(*DM, tellUser); });
}

void TPrincipal::BExportarXlsxStartListClick() {
    guarded([] {
        const std::string path = dataFolderFile("StartList.xlsx");
        exchange::exportarLibroStartList(*DM, path);
        tellUser("El archivo se ha guardado en\r\n" + path);
    });
}

// The delay stays at 0, and the label empty, when no discipline is selected, DM is null, the
// competition id is null or reading the ini file throws a std::exception. A delay of 5 shows
// "Retraso: 5 min".
void TPrincipal::showStartListDelay() {
    int minutes = 0;
    if (CBModalidadStartList->currentIndex() >= 0 && DM && !db::isNull(DM->currentCompetitionId()))
        try {
            const IniFile ini(dataFolderFile("StartList.ini"));
            minutes = loadCallDelay(ini, pelagor::seccionParametros(DM->QCompeticiones.asInteger("id"),
                                                           CBModalidadStartList->currentText()
                                                               .toStdString()));
        } catch (const std::exception&) {
        }
    LRetrasoStartList->setText(minutes == 0 ? QString()
                                            : ui::text("Retraso: ") + QString::number(minutes) +
                                                  ui::text(" min"));
}

void TPrincipal::BPantallaLlamadasClick() {
    guarded([this] {
        // The call screen is built from the last table computed, so it needs one with at least one
        // row.
        if (CBModalidadStartList->currentIndex() < 0 || mStartListShown.rows.empty()) {
            showMessage(ui::text("No hay start list que llamar en esta modalidad."));
            return;
        }
        // The start groups as the table shows them: a group per order number, the lanes in
        // their order within it, and the pauses.
        const std::string code = CBModalidadStartList->currentText().toStdString();
        const db::Value competition = DM->currentCompetitionId();
        // The ids marked as not starting are put in a set so that each row's lookup is quick.
        std::set<std::int64_t> notStarting;
        for (std::int64_t id : DM->noSalen(competition, code))
            notStarting.insert(id);
        std::vector<CallGroup> groups;
        const auto& rows = mStartListShown.rows;
        // Rows beyond the stored info are skipped. A pause row becomes its own group. Consecutive
        // rows with the same order number share a group, and their lane numbers count from 1
        // within it. Orders 1, 1, a pause, then 2 give: group 1 with lanes 1 and 2, the pause, and
        // group 2 with lane 1. Text that is not a number reads as order 0.
        for (std::size_t r = 0; r < rows.size() && r < mStartListShown.info.size(); ++r) {
            const auto& info = mStartListShown.info[r];
            if (info.pause) {
                CallGroup pause;
                pause.pause = true;
                pause.top = info.top;
                groups.push_back(std::move(pause));
                continue;
            }
            const int order = std::atoi(rows[r][kColOrden].c_str());
            if (groups.empty() || groups.back().pause || groups.back().order != order) {
                CallGroup g;
                g.order = order;
                g.top = info.top;
                groups.push_back(std::move(g));
            }
            auto& athletes = groups.back().athletes;
            athletes.push_back({static_cast<int>(athletes.size()) + 1, rows[r][kColNombre],
                                notStarting.count(info.idPart) > 0, info.idPart});
        }
        // The screen is parented to the main window and shown without blocking, so the start list
        // stays usable while it is open.
        auto* screen = new TPantallaLlamadas(
            LStartListModalExt->text(), std::move(groups), dataFolderFile("StartList.ini"),
            pelagor::seccionParametros(DM->QCompeticiones.asInteger("id"), code), this);
        // A mark is kept with the discipline: the results page offers NP for it.
        screen->onNotStarting = [competition, code](std::int64_t id, bool on) {
            // The competition and code are captured by value, so the callback stays valid after
            // this handler returns. Ids of 0 or below are ignored.
            if (id > 0) DM->marcarNoSale(competition, code, id, on);
        };
        // Changing the delay on the call screen updates the delay label on this page straight
        // away.
        connect(screen->SERetraso, &QSpinBox::valueChanged, this,
                [this] { guarded([this] { showStartListDelay(); }); });
        screen->show();
        screen->raise();
        screen->activateWindow();
    });
}

} // namespace pelagor
