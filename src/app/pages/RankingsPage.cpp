// The rankings of the current competition: overall, by clubs and the podium, by sex and age
// category, shown, printed, written to files and handed out as diplomas; and the competition's
// age categories, edited below them.
#include "app/Messages.h"
#include "app/PrintJob.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "exchange/RankingExport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <charconv>

namespace pelagor {

// Everything the current selection produces. The three titles are the competition, the kind of
// ranking and the selection; alongside them come the table, and the names used for the CSV file
// and for the XLSX sheet.
struct TPrincipal::RankingShown {
    std::vector<std::string> titles;
    RankingTable table;
    std::string fileName; // of its CSV file
    std::string sheetName;
    std::string note; // why the ranking is empty, when it must be
};

namespace {

// The values are the indices of CBTipoRanking's items General, Clubes and Podio, so changing the
// order of those items would change which ranking each index picks.
enum RankingKind { kGeneral = 0, kClubes = 1, kPodio = 2 };

char sexChosen(const QComboBox* selector) {
    const int i = selector->currentIndex();
    return i == 1 ? 'M' : i == 2 ? 'F' : 0;
}

std::string sexName(char sex) {
    return sex == 'M' ? "Masculina" : sex == 'F' ? "Femenina" : "Todos";
}

// Items are read-only unless the caller asks for editable ones; only the categories grid does.
QTableWidgetItem* cell(const QString& text, bool editable = false) {
    auto* item = new QTableWidgetItem(text);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

std::string displayDate(const std::string& iso) {
    // "2026-05-04" is read as "04/05/2026"; anything else as the file holds it.
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
    return iso;
}

} // namespace

// Builds the page: the top bar of selectors, a hidden warning label, the read-only ranking grid
// that takes the spare height, the categories box of fixed height, and the bottom bar. Every
// selector and the best-of spin box are connected to CBTipoRankingChange, so any change redraws
// the ranking.
void TPrincipal::buildRankingsPage() {
    auto* layout = ui::pageColumn(TIRankings);
    ToolBarRankingsTop = ui::toolBar(TIRankings, "ToolBarRankingsTop", 40, 8, 8);
    // Creates a combo box holding the items in the order given. That order defines the indices
    // that RankingKind and sexChosen read.
    auto combo = [this](const char* objectName, const std::vector<const char*>& items, int w) {
        auto* c = new QComboBox(ToolBarRankingsTop);
        c->setObjectName(ui::name(objectName));
        for (const char* item : items)
            c->addItem(ui::text(item));
        c->setFixedWidth(w);
        return c;
    };
    CBTipoRanking = combo("CBTipoRanking", {"General", "Clubes", "Podio"}, 95);
    CBTipoRanking->setToolTip(ui::text("General: la suma de los puntos de cada atleta en todas "
                                       "las modalidades. Clubes: la suma de sus mejores atletas. "
                                       "Podio: los tres primeros de cada modalidad."));
    // "Todas" stays at index 0 and BRankingsClick appends the discipline codes after it. As a
    // result, the current index minus 1 is a position in the rankings' code list.
    CBModalidadRanking = combo("CBModalidadRanking", {"Todas"}, 90);
    CBModalidadRanking->setToolTip(
        ui::text("Clubes: la modalidad cuyos puntos se suman (Todas: la general). Podio: la "
                 "modalidad premiada (Todas: cada una)."));
    LMejoresClub = ui::label(ToolBarRankingsTop, "LMejoresClub", "Mejores", 13);
    SEMejoresClub = new QSpinBox(ToolBarRankingsTop);
    SEMejoresClub->setObjectName(QStringLiteral("SEMejoresClub"));
    // From 1 to 50 athletes per club, with 3 to start.
    SEMejoresClub->setRange(1, 50);
    SEMejoresClub->setValue(3);
    SEMejoresClub->setFixedWidth(55);
    SEMejoresClub->setToolTip(ui::text("Cuántos atletas de cada club suman"));
    CBSexoRanking = combo("CBSexoRanking", {"Todos", "Masculina", "Femenina"}, 100);
    CBCategoriaRanking = combo("CBCategoriaRanking", {"Todas"}, 110);
    auto* top = ui::rowOf(ToolBarRankingsTop);
    top->addWidget(CBTipoRanking);
    ui::addWithMargins(top, CBModalidadRanking, 8, 0);
    ui::addWithMargins(top, LMejoresClub, 8, 4);
    top->addWidget(SEMejoresClub);
    ui::addWithMargins(top, CBSexoRanking, 8, 0);
    ui::addWithMargins(top, CBCategoriaRanking, 8, 0);
    top->addStretch(1);
    layout->addWidget(ToolBarRankingsTop);

    // Shown only when the ranking carries a note explaining why it is empty.
    LAvisoRanking = ui::label(TIRankings, "LAvisoRanking", "", 13);
    LAvisoRanking->setWordWrap(true);
    LAvisoRanking->hide();
    layout->addWidget(LAvisoRanking);
    GridRanking = new QTableWidget(TIRankings);
    GridRanking->setObjectName(QStringLiteral("GridRanking"));
    GridRanking->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridRanking->setAlternatingRowColors(true);
    GridRanking->verticalHeader()->hide();
    layout->addWidget(GridRanking, 1);

    GBCategorias = new QGroupBox(ui::text("Categorías de edad (años de nacimiento)"), TIRankings);
    GBCategorias->setObjectName(QStringLiteral("GBCategorias"));
    GBCategorias->setFixedHeight(170);
    auto* catRow = new QHBoxLayout(GBCategorias);
    // The four columns Nombre, Sexo, Desde and Hasta are indices 0 to 3. showCategories writes
    // those positions and BGuardarCategoriasClick reads them.
    GridCategorias = new QTableWidget(0, 4, GBCategorias);
    GridCategorias->setObjectName(QStringLiteral("GridCategorias"));
    GridCategorias->setHorizontalHeaderLabels(
        {ui::text("Nombre"), ui::text("Sexo"), ui::text("Desde"), ui::text("Hasta")});
    GridCategorias->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    GridCategorias->verticalHeader()->hide();
    GridCategorias->setToolTip(ui::text("Sexo: Ambos, M o F. Desde y Hasta: años de nacimiento, "
                                        "ambos incluidos. Dos categorías pueden solaparse."));
    catRow->addWidget(GridCategorias, 1);
    auto* catButtons = new QVBoxLayout();
    BAnadirCategoria = ui::button(GBCategorias, "BAnadirCategoria", "Añadir", 130, 0);
    BQuitarCategoria = ui::button(GBCategorias, "BQuitarCategoria", "Quitar", 130, 0);
    BCategoriasPorDefecto =
        ui::button(GBCategorias, "BCategoriasPorDefecto", "Por defecto", 130, 0);
    BCategoriasPorDefecto->setToolTip(
        ui::text("Junior (menos de 18 años), Senior y Master (40 o más), cumplidos en el año "
                 "de la competición"));
    BGuardarCategorias =
        ui::button(GBCategorias, "BGuardarCategorias", "Guardar categorías", 130, 0);
    for (QPushButton* b :
         {BAnadirCategoria, BQuitarCategoria, BCategoriasPorDefecto, BGuardarCategorias})
        catButtons->addWidget(b);
    catButtons->addStretch(1);
    catRow->addLayout(catButtons);
    layout->addWidget(GBCategorias);

    ToolBarRankingsBottom = ui::toolBar(TIRankings, "ToolBarRankingsBottom", 50, 5, 5);
    BVistaPreviaRanking =
        ui::button(ToolBarRankingsBottom, "BVistaPreviaRanking", "Vista previa", 95, 0);
    BImprimirRanking = ui::button(ToolBarRankingsBottom, "BImprimirRanking", "Imprimir", 85, 0);
    BExportarRanking = ui::button(ToolBarRankingsBottom, "BExportarRanking", "CSV", 55, 0);
    BExportarRanking->setToolTip(ui::text("Exporta el ranking mostrado a CSV"));
    BExportarXlsxRanking = ui::button(ToolBarRankingsBottom, "BExportarXlsxRanking", "XLSX", 55, 0);
    BExportarXlsxRanking->setToolTip(
        ui::text("La clasificación general, la de clubes y el podio de la selección, en un libro "
                 "de hoja de cálculo (Rankings.xlsx)"));
    BVistaPreviaDiplomas =
        ui::button(ToolBarRankingsBottom, "BVistaPreviaDiplomas", "Ver diplomas", 105, 0);
    BImprimirDiplomas =
        ui::button(ToolBarRankingsBottom, "BImprimirDiplomas", "Imprimir diplomas", 130, 0);
    BImprimirDiplomas->setToolTip(
        ui::text("Un diploma por atleta y puesto de los tres primeros de lo mostrado"));
    auto* bottom = ui::rowOf(ToolBarRankingsBottom);
    bottom->addWidget(BVistaPreviaRanking);
    ui::addWithMargins(bottom, BImprimirRanking, 4, 4);
    bottom->addWidget(BExportarRanking);
    ui::addWithMargins(bottom, BExportarXlsxRanking, 4, 0);
    bottom->addStretch(1);
    bottom->addWidget(BVistaPreviaDiplomas);
    ui::addWithMargins(bottom, BImprimirDiplomas, 4, 0);
    layout->addWidget(ToolBarRankingsBottom);

    for (QComboBox* c : {CBTipoRanking, CBModalidadRanking, CBSexoRanking, CBCategoriaRanking})
        connect(c, &QComboBox::currentIndexChanged, this, &TPrincipal::CBTipoRankingChange);
    connect(SEMejoresClub, &QSpinBox::valueChanged, this, &TPrincipal::CBTipoRankingChange);
    connect(BVistaPreviaRanking, &QPushButton::clicked, this,
            &TPrincipal::BVistaPreviaRankingClick);
    connect(BImprimirRanking, &QPushButton::clicked, this, &TPrincipal::BImprimirRankingClick);
    connect(BExportarRanking, &QPushButton::clicked, this, &TPrincipal::BExportarRankingClick);
    connect(BExportarXlsxRanking, &QPushButton::clicked, this,
            &TPrincipal::BExportarXlsxRankingClick);
    connect(BVistaPreviaDiplomas, &QPushButton::clicked, this,
            &TPrincipal::BVistaPreviaDiplomasClick);
    connect(BImprimirDiplomas, &QPushButton::clicked, this, &TPrincipal::BImprimirDiplomasClick);
    connect(BAnadirCategoria, &QPushButton::clicked, this, &TPrincipal::BAnadirCategoriaClick);
    connect(BQuitarCategoria, &QPushButton::clicked, this, &TPrincipal::BQuitarCategoriaClick);
    connect(BCategoriasPorDefecto, &QPushButton::clicked, this,
            &TPrincipal::BCategoriasPorDefectoClick);
    connect(BGuardarCategorias, &QPushButton::clicked, this, &TPrincipal::BGuardarCategoriasClick);
}

// Rebuilds the selector from the current competition's categories with its signals blocked, so
// clearing it triggers no redraw. The previous choice is kept by text. A category that no longer
// exists gives findText -1, and the test found > 0 then falls back to "Todas" at index 0.
void TPrincipal::fillCategorySelector(QComboBox* selector) {
    const QSignalBlocker quiet(selector);
    const QString chosen = selector->currentText();
    selector->clear();
    selector->addItem(ui::text("Todas"));
    for (const Category& c : DM->categorias(DM->currentCompetitionId()))
        selector->addItem(qs(c.name));
    const int found = selector->findText(chosen);
    selector->setCurrentIndex(found > 0 ? found : 0);
}

// Index 0 ("Todas") or -1 means no category. Otherwise the chosen text is looked up by name in a
// fresh list, the first category with that name wins, and a name no longer stored also gives no
// category.
std::optional<Category> TPrincipal::categoryChosen(const QComboBox* selector) const {
    const int i = selector->currentIndex();
    if (i <= 0) return std::nullopt;
    const std::vector<Category> list = DM->categorias(DM->currentCompetitionId());
    const std::string name = selector->currentText().toStdString();
    for (const Category& c : list)
        if (c.name == name) return c;
    return std::nullopt;
}

// Replaces every row. A sex of 0 is written as "Ambos" and any other sex as its letter; all cells
// are editable.
void TPrincipal::showCategories(const std::vector<Category>& categories) {
    GridCategorias->setRowCount(0);
    for (const Category& c : categories) {
        const int r = GridCategorias->rowCount();
        GridCategorias->insertRow(r);
        GridCategorias->setItem(r, 0, cell(qs(c.name), true));
        GridCategorias->setItem(
            r, 1, cell(c.sex == 0 ? ui::text("Ambos") : QString(QLatin1Char(c.sex)), true));
        GridCategorias->setItem(r, 2, cell(QString::number(c.from), true));
        GridCategorias->setItem(r, 3, cell(QString::number(c.to), true));
    }
}

// Commits pending edits and rebuilds the discipline selector from the codes of the current
// competition, keeping the chosen code by text. If that code is gone, std::max turns findText's -1
// into "Todas". The categories are then refreshed and the ranking is drawn before the page is
// shown.
void TPrincipal::BRankingsClick() {
    guarded([this] {
        finishPendingEdits();
        {
            const QSignalBlocker quiet(CBModalidadRanking);
            const QString chosen = CBModalidadRanking->currentText();
            CBModalidadRanking->clear();
            CBModalidadRanking->addItem(ui::text("Todas"));
            for (const std::string& code : DM->datosRankings(DM->currentCompetitionId()).codes)
                CBModalidadRanking->addItem(qs(code));
            CBModalidadRanking->setCurrentIndex(std::max(0, CBModalidadRanking->findText(chosen)));
        }
        fillCategorySelector(CBCategoriaRanking);
        showCategories(DM->categorias(DM->currentCompetitionId()));
        CBTipoRankingChange();
        setTitle(competitionTitle("Rankings"));
        showPage(TIRankings);
    });
}

// Reads the selectors and builds the ranking for the chosen kind, together with its titles and
// file names. The selection reads as the sex name, as the category alone when both sexes are
// chosen, or as both, for example "Femenina - Master".
TPrincipal::RankingShown TPrincipal::rankingShown() const {
    RankingShown shown;
    const db::Value comp = DM->currentCompetitionId();
    const RankingInput in = DM->datosRankings(comp);
    const AthleteFilter filter{sexChosen(CBSexoRanking), categoryChosen(CBCategoriaRanking)};
    std::string selection = sexName(filter.sex);
    if (filter.category)
        selection =
            filter.sex == 0 ? filter.category->name : selection + " - " + filter.category->name;
    const int kind = CBTipoRanking->currentIndex();
    // A rule set that ranks by the performance itself gives nothing to add across disciplines.
    const std::string ruleName = DM->ruleSetName(comp);
    const RuleSet* rules = findRuleSet(ruleName);
    // An unknown rule set (null) is treated as one that gives points, so adding across disciplines
    // is only refused when a known rule set gives none.
    const bool adds = !rules || givesPoints(*rules);
    std::string what;
    if (kind == kClubes) {
        std::optional<std::size_t> discipline;
        // "Todas" at index 0 gives -1 and therefore no discipline, which means clubs are ranked on
        // the general points. The bounds check leaves no discipline when the selector holds more
        // entries than the current codes.
        const int d = CBModalidadRanking->currentIndex() - 1;
        if (d >= 0 && static_cast<std::size_t>(d) < in.codes.size())
            discipline = static_cast<std::size_t>(d);
        const int best = SEMejoresClub->value();
        shown.table = clubTable(in, clubRanking(in, filter, discipline, best));
        // Without points, summing every discipline would mix units, so the rows are dropped and
        // the note explains it; choosing a single discipline still works.
        if (!adds && !discipline) {
            shown.table.rows.clear();
            shown.note = "El reglamento " + ruleName +
                         " clasifica por la marca y no da puntos: sumar todas las modalidades "
                         "mezclaría segundos y metros. Elija una modalidad.";
        }
        what = "CLASIFICACIÓN POR CLUBES";
        selection = (discipline ? DM->disciplineName(in.codes[*discipline]) : "General") + " - " +
                    selection + " (los " + std::to_string(best) + " mejores de cada club)";
        shown.fileName = "Ranking_Clubes";
        shown.sheetName = "Clubes";
    } else if (kind == kPodio) {
        // The category filter is passed to podium, while sex and discipline filter the groups
        // afterwards. An index of -1 keeps every discipline, and an index past the codes matches
        // no group.
        std::vector<PodiumGroup> groups = podium(in, filter.category);
        const int only = CBModalidadRanking->currentIndex() - 1;
        std::erase_if(groups, [&filter, only](const PodiumGroup& g) {
            return (filter.sex != 0 && g.sex != filter.sex) ||
                   (only >= 0 && g.discipline != static_cast<std::size_t>(only));
        });
        shown.table = podiumTable(in, groups);
        what = "PODIO";
        shown.fileName = "Podio";
        shown.sheetName = "Podio";
    } else {
        // The general ranking is built first and emptied afterwards when the rule set gives no
        // points, mirroring the clubs case.
        shown.table = overallTable(in, overallRanking(in, filter));
        if (!adds) {
            shown.table.rows.clear();
            shown.note = "El reglamento " + ruleName +
                         " clasifica por la marca y no da puntos: no hay clasificación general, "
                         "que mezclaría segundos y metros. Vea el podio o los clubes por "
                         "modalidad.";
        }
        what = "CLASIFICACIÓN GENERAL";
        shown.fileName = "Ranking_General";
        shown.sheetName = "General";
    }
    shown.titles = {DM->currentCompetitionName(), what, selection};
    // Category first, then sex, then ".csv". The loop below replaces spaces and characters that
    // file names refuse with '_', so a category "Sub 18" for males gives
    // "Ranking_General_Sub_18_Masculina.csv".
    if (filter.category) shown.fileName += "_" + filter.category->name;
    if (filter.sex) shown.fileName += "_" + sexName(filter.sex);
    shown.fileName += ".csv";
    for (char& c : shown.fileName)
        if (std::string_view(" /\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return shown;
}

// Enables the discipline selector for clubs and podium, and the best-of spin box only for clubs.
// It then redraws the grid from rankingShown: headers, one item per cell, numeric columns centred
// and bold rows in bold. The column index is checked against numeric, which may be shorter than a
// row.
void TPrincipal::CBTipoRankingChange() {
    guarded([this] {
        const bool clubs = CBTipoRanking->currentIndex() == kClubes;
        CBModalidadRanking->setEnabled(clubs || CBTipoRanking->currentIndex() == kPodio);
        SEMejoresClub->setEnabled(clubs);
        const RankingShown shown = rankingShown();
        const RankingTable& t = shown.table;
        LAvisoRanking->setText(qs(shown.note));
        LAvisoRanking->setVisible(!shown.note.empty());
        // clear drops both the items and the header labels before the counts are set again for the
        // new table.
        GridRanking->clear();
        GridRanking->setColumnCount(static_cast<int>(t.headers.size()));
        QStringList headers;
        for (const std::string& h : t.headers)
            headers << qs(h);
        GridRanking->setHorizontalHeaderLabels(headers);
        GridRanking->setRowCount(static_cast<int>(t.rows.size()));
        for (int r = 0; r < static_cast<int>(t.rows.size()); ++r) {
            const auto& row = t.rows[static_cast<std::size_t>(r)];
            for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
                auto* item = cell(qs(row.cells[static_cast<std::size_t>(c)]));
                if (static_cast<std::size_t>(c) < t.numeric.size() &&
                    t.numeric[static_cast<std::size_t>(c)])
                    item->setTextAlignment(Qt::AlignCenter);
                if (row.bold) {
                    QFont f = item->font();
                    f.setBold(true);
                    item->setFont(f);
                }
                GridRanking->setItem(r, c, item);
            }
        }
        GridRanking->resizeColumnsToContents();
    });
}

void TPrincipal::BVistaPreviaRankingClick() {
    guarded([this] {
        const RankingShown shown = rankingShown();
        const printing::RankingSheet sheet{shown.titles, shown.table};
        // Removing the last four characters drops the ".csv" that rankingShown always appends,
        // leaving the bare name as the document title.
        previewSheet(this, qs(shown.fileName.substr(0, shown.fileName.size() - 4)),
                     [&sheet](printing::Canvas& c) { printing::imprimirRanking(c, sheet); });
    });
}

void TPrincipal::BImprimirRankingClick() {
    guarded([this] {
        const RankingShown shown = rankingShown();
        const printing::RankingSheet sheet{shown.titles, shown.table};
        runPrintJob(qs(shown.fileName.substr(0, shown.fileName.size() - 4)),
                    [&sheet](printing::Canvas& c) { printing::imprimirRanking(c, sheet); });
    });
}

// Builds the ranking afresh from the selectors and hands it to the CSV export, which reports
// through a message box.
void TPrincipal::BExportarRankingClick() {
    guarded([this] {
        const RankingShown shown = rankingShown();
        exchange::exportarRanking(shown.fileName, shown.titles, shown.table,
                                  [](const std::string& m) { showMessage(qs(m)); });
    });
}

// Collects one sheet per kind, in the order General, Clubes, Podio, by setting the kind selector
// to each kind in turn with its signals blocked. rankingShown reads the selector, and the blocked
// signals keep the grid from redrawing. Restoring the original index under the same blocker leaves
// the page showing what it showed before.
void TPrincipal::BExportarXlsxRankingClick() {
    guarded([this] {
        // The three rankings of the selection shown, one sheet each.
        std::vector<exchange::RankingBookSheet> sheets;
        const int kind = CBTipoRanking->currentIndex();
        {
            const QSignalBlocker quiet(CBTipoRanking);
            for (const int k : {kGeneral, kClubes, kPodio}) {
                CBTipoRanking->setCurrentIndex(k);
                RankingShown shown = rankingShown();
                sheets.push_back({shown.sheetName, std::move(shown.table)});
            }
            CBTipoRanking->setCurrentIndex(kind);
        }
        // The book always goes to Rankings.xlsx in the data folder, and its path is shown once the
        // export returns.
        const std::string path = dataFolderFile("Rankings.xlsx");
        exchange::exportarLibroRankings(*DM, "Rankings", sheets, path);
        showMessage(ui::text("El archivo se ha guardado en\r\n") + qs(path));
    });
}

// Builds diplomas from the same selectors as rankingShown. Each diploma starts as a copy of base,
// and the date and venue are filled only when QCompeticiones is open.
std::vector<printing::Diploma> TPrincipal::diplomasShown() const {
    std::vector<printing::Diploma> diplomas;
    const db::Value comp = DM->currentCompetitionId();
    const RankingInput in = DM->datosRankings(comp);
    const AthleteFilter filter{sexChosen(CBSexoRanking), categoryChosen(CBCategoriaRanking)};
    printing::Diploma base;
    base.competition = DM->currentCompetitionName();
    if (DM->QCompeticiones.isOpen()) {
        base.date = displayDate(DM->QCompeticiones.asString("Fecha"));
        base.venue = DM->QCompeticiones.asString("Lugar");
    }
    const std::string age = filter.category ? filter.category->name : std::string();
    // For example, 'F' with the category "Master" gives "Femenina - Master", 0 with that category
    // gives "Master", and 0 with no category gives an empty text.
    auto categoryText = [&age](char sex) {
        std::string text = sex == 'M' ? "Masculina" : sex == 'F' ? "Femenina" : "";
        if (!age.empty()) text += (text.empty() ? "" : " - ") + age;
        return text;
    };
    const int kind = CBTipoRanking->currentIndex();
    // One diploma per podium entry, with the sex and discipline filters applied the same way
    // rankingShown applies them.
    if (kind == kPodio) {
        const int only = CBModalidadRanking->currentIndex() - 1;
        for (const PodiumGroup& g : podium(in, filter.category)) {
            if (filter.sex != 0 && g.sex != filter.sex) continue;
            if (only >= 0 && g.discipline != static_cast<std::size_t>(only)) continue;
            for (const PodiumEntry& e : g.entries) {
                printing::Diploma d = base;
                const RankedAthlete& a = in.athletes[e.athlete];
                d.discipline = DM->disciplineName(in.codes[g.discipline]);
                d.category = categoryText(g.sex);
                d.athlete = a.name;
                d.team = a.team;
                d.mark = e.mark;
                d.place = e.place;
                diplomas.push_back(std::move(d));
            }
        }
    } else if (kind == kClubes) {
        const int dIndex = CBModalidadRanking->currentIndex() - 1;
        std::optional<std::size_t> discipline;
        if (dIndex >= 0 && static_cast<std::size_t>(dIndex) < in.codes.size())
            discipline = static_cast<std::size_t>(dIndex);
        // The loop breaks at the first club placed beyond third, so it relies on clubRanking
        // returning rows in order of place. The club's name goes in the athlete field.
        for (const ClubRow& c : clubRanking(in, filter, discipline, SEMejoresClub->value())) {
            if (c.place > 3) break;
            printing::Diploma d = base;
            d.discipline = "Clasificación por clubes" +
                           (discipline ? " - " + DM->disciplineName(in.codes[*discipline]) : "");
            d.category = categoryText(filter.sex);
            d.athlete = c.team;
            d.mark = formatShortest(c.total) + " puntos";
            d.place = c.place;
            diplomas.push_back(std::move(d));
        }
    } else if (const RuleSet* rules = findRuleSet(DM->ruleSetName(comp));
               !rules || givesPoints(*rules)) {
        for (const OverallRow& r : overallRanking(in, filter)) {
            if (r.place > 3 || r.total <= 0) break;
            const RankedAthlete& a = in.athletes[r.athlete];
            printing::Diploma d = base;
            d.discipline = "Clasificación general";
            d.category = categoryText(filter.sex);
            d.athlete = a.name;
            d.team = a.team;
            d.mark = formatShortest(r.total) + " puntos";
            d.place = r.place;
            diplomas.push_back(std::move(d));
        }
    }
    return diplomas;
}

void TPrincipal::BVistaPreviaDiplomasClick() {
    guarded([this] {
        const std::vector<printing::Diploma> diplomas = diplomasShown();
        // An empty selection gives a message instead of an empty preview. Diplomas are laid out in
        // landscape.
        if (diplomas.empty()) {
            showMessage(ui::text("No hay ningún puesto que premiar en lo mostrado."));
            return;
        }
        previewSheet(
            this, ui::text("Diplomas"),
            [&diplomas](printing::Canvas& c) { printing::imprimirDiplomas(c, diplomas); },
            QPageLayout::Landscape);
    });
}

void TPrincipal::BImprimirDiplomasClick() {
    guarded([this] {
        const std::vector<printing::Diploma> diplomas = diplomasShown();
        // Checks for emptiness just as the preview does, so no print job is started for nothing.
        if (diplomas.empty()) {
            showMessage(ui::text("No hay ningún puesto que premiar en lo mostrado."));
            return;
        }
        runPrintJob(
            ui::text("Diplomas"),
            [&diplomas](printing::Canvas& c) { printing::imprimirDiplomas(c, diplomas); },
            QPageLayout::Landscape);
    });
}

// The new row gets an empty name, "Ambos", and birth years from kFirstBirthYear to the
// competition's year, and the cursor goes to its name. Nothing is stored until "Guardar
// categorías".
void TPrincipal::BAnadirCategoriaClick() {
    const int r = GridCategorias->rowCount();
    GridCategorias->insertRow(r);
    const int year = DM->anioCompeticion(DM->currentCompetitionId());
    GridCategorias->setItem(r, 0, cell(QString(), true));
    GridCategorias->setItem(r, 1, cell(ui::text("Ambos"), true));
    GridCategorias->setItem(r, 2, cell(QString::number(kFirstBirthYear), true));
    GridCategorias->setItem(r, 3, cell(QString::number(year), true));
    GridCategorias->setCurrentCell(r, 0);
}

void TPrincipal::BQuitarCategoriaClick() {
    // Does nothing without a current row. The removal only reaches the data when the categories
    // are saved.
    if (GridCategorias->currentRow() >= 0) GridCategorias->removeRow(GridCategorias->currentRow());
}

// Only refills the grid with the default categories for the competition's year; saving is still
// needed to keep them.
void TPrincipal::BCategoriasPorDefectoClick() {
    guarded([this] {
        showCategories(defaultCategories(DM->anioCompeticion(DM->currentCompetitionId())));
    });
}

// Validates every row and gathers all errors before saving anything, so a single bad row stops the
// whole save. Sex accepts M, H, MASCULINA or HOMBRES as 'M' and F, FEMENINA or MUJERES as 'F',
// case-insensitively. An empty sex or AMBOS leaves the sex at Category's own default.
void TPrincipal::BGuardarCategoriasClick() {
    guarded([this] {
        std::vector<Category> list;
        std::vector<std::string> errors;
        // Missing cells read as empty text, and every value is trimmed, so " 1990 " is accepted as
        // a year.
        auto text = [this](int r, int c) {
            const QTableWidgetItem* item = GridCategorias->item(r, c);
            return item ? trim(item->text().toStdString()) : std::string();
        };
        for (int r = 0; r < GridCategorias->rowCount(); ++r) {
            Category c;
            c.name = text(r, 0);
            const std::string sex = toUpperAscii(text(r, 1));
            if (sex == "M" || sex == "H" || sex == "MASCULINA" || sex == "HOMBRES")
                c.sex = 'M';
            else if (sex == "F" || sex == "FEMENINA" || sex == "MUJERES")
                c.sex = 'F';
            else if (!sex.empty() && sex != "AMBOS")
                errors.push_back("Fila " + std::to_string(r + 1) + ": el sexo «" +
                                 shortText(text(r, 1)) + "» no es Ambos, M ni F.");
            for (const int col : {2, 3}) {
                const std::string t = text(r, col);
                int year = 0;
                // The whole text must be the number: "19x0" stops before its end and is reported,
                // and an empty cell is reported too. The year parsed so far is stored even then,
                // but any error prevents the save.
                const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), year);
                if (t.empty() || ec != std::errc() || end != t.data() + t.size())
                    errors.push_back("Fila " + std::to_string(r + 1) + ": «" + shortText(t) +
                                     "» no es un año (" + (col == 2 ? "Desde" : "Hasta") + ").");
                (col == 2 ? c.from : c.to) = year;
            }
            list.push_back(std::move(c));
        }
        if (!errors.empty()) {
            std::string message = "No se han guardado las categorías:";
            for (const std::string& e : errors)
                message += "\r\n" + e;
            showMessage(qs(message));
            return;
        }
        // guardarCategorias returns a message for each overlap it finds, and these are appended to
        // the confirmation. Saving an empty list falls back to the default categories.
        const std::vector<std::string> overlaps =
            DM->guardarCategorias(DM->currentCompetitionId(), list);
        std::string message = list.empty() ? "Sin categorías propias: se usan las de por defecto."
                                           : "Categorías guardadas.";
        for (const std::string& o : overlaps)
            message += "\r\n" + o;
        // The grid is reloaded from what was stored, and both category selectors are rebuilt
        // before applyClassificationCategory runs. A category renamed or removed therefore falls
        // back to "Todas" in each selector, and the ranking is redrawn last.
        showCategories(DM->categorias(DM->currentCompetitionId()));
        fillCategorySelector(CBCategoriaRanking);
        fillCategorySelector(CBCategoriaClasificacion);
        applyClassificationCategory();
        showMessage(qs(message));
        CBTipoRankingChange();
    });
}

} // namespace pelagor
