// The main window's frame, the menu navigation, the title rule and the back and home buttons.
#include "app/TPrincipal.h"
#include "app/pages/ImportState.h"

#include "app/GridBinding.h"
#include "app/Messages.h"
#include "app/Navigator.h"
#include "app/pages/PageLayout.h"
#include "data/TDM.h"
#include "db/DbError.h"
#include "dialogs/TfIntroResult.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelagor {

// Set by Startup after construction; the destructor clears it only while it still points at that
// window.
TPrincipal* Principal = nullptr;

namespace {
const char* const kMainTitle = "ORLA_Pelagor v1.0";

// These numbers must follow the order of the addPage calls in the constructor, because
// BVolverGeneralClick switches on the tab index. A page added elsewhere in the order would send
// the back button to the wrong page.
enum PageIndex {
    kMenu = 0,
    kListadoPruebas = 1,
    kCompeticiones = 2,
    kTiposApnea = 3,
    kParticipantes = 4,
    kMarcas = 5,
    kStartList = 6,
    kResultados = 7,
    kClasificacion = 8,
    kValoresStartList = 9,
    kImportar = 10,
    kRankings = 11,
};
} // namespace

// The frame only: the grids are tied to data later, by bindData, once the data module exists.
TPrincipal::TPrincipal(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Principal"));
    setWindowTitle(QStringLiteral("ORLA_Pelagor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildHeader();
    layout->addWidget(HeaderToolBar);

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    // With the tab bar hidden, the only way to change pages is showPage.
    TabControl1->tabBar()->hide();
    TabControl1->setDocumentMode(true);
    layout->addWidget(TabControl1, 1);

    TIMenu = addPage("TIMenu", "Menú");
    TIListadoPruebas = addPage("TIListadoPruebas", "Listado Pruebas");
    TICompeticiones = addPage("TICompeticiones", "Competiciones");
    TITiposApnea = addPage("TITiposApnea", "Tipos Apnea");
    TIParticipantes = addPage("TIParticipantes", "Participantes");
    TIMarcas = addPage("TIMarcas", "Marcas");
    TIStartList = addPage("TIStartList", "StartList");
    TIResultados = addPage("TIResultados", "Resultados");
    TIClasificacion = addPage("TIClasificacion", "Clasificacion");
    TIValoresStartList = addPage("TIValoresStartList", "TIValoresStartList");
    TIImportar = addPage("TIImportar", "Importar participantes");
    TIRankings = addPage("TIRankings", "Rankings");
    buildMenuPage();
    buildCataloguePage();
    buildCompetitionsPage();
    buildDisciplinesPage();
    buildParticipantsPage();
    buildAnnouncementsPage();
    buildResultsPage();
    buildClassificationPage();
    buildStartListPage();
    buildStartListParamsPage();
    buildImportPage();
    buildRankingsPage();

    ToolBarPrincipalBase = ui::toolBar(this, "ToolBarPrincipalBase", 30, 10, 0);
    LAutor = ui::label(
        ToolBarPrincipalBase, "LAutor",
        "Pelagor · competiciones de apnea indoor, de la inscripción a la clasificación", 14);
    QPalette p = LAutor->palette();
    p.setColor(QPalette::WindowText, ui::kCoral);
    LAutor->setPalette(p);
    ui::rowOf(ToolBarPrincipalBase)->addWidget(LAutor, 1);
    layout->addWidget(ToolBarPrincipalBase);

    // Connected after all pages are added, so the tab changes made while adding them run no
    // handler; FormCreate calls TabControl1Change itself instead.
    connect(TabControl1, &QTabWidget::currentChanged, this, &TPrincipal::TabControl1Change);
    connect(BVolverGeneral, &QToolButton::clicked, this, &TPrincipal::BVolverGeneralClick);
    connect(BMenuInicial, &QToolButton::clicked, this, &TPrincipal::BMenuInicialClick);

    resize(766, 726);
    FormCreate();
}

// Clears the global only if it still names this window.
TPrincipal::~TPrincipal() {
    if (Principal == this) Principal = nullptr;
}

void TPrincipal::buildHeader() {
    HeaderToolBar = ui::toolBar(this, "HeaderToolBar", 46, 5, 5);
    auto* row = ui::rowOf(HeaderToolBar);
    // Each navigation button is a fixed 48 × 42 auto-raised tool button with a 28-pixel standard
    // icon from the style.
    auto navButton = [this](const char* objectName, QStyle::StandardPixmap icon, const char* tip) {
        auto* b = new QToolButton(HeaderToolBar);
        b->setObjectName(ui::name(objectName));
        b->setFixedSize(48, 42);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(28, 28));
        b->setToolTip(ui::text(tip));
        b->setAutoRaise(true);
        return b;
    };
    BVolverGeneral = navButton("BVolverGeneral", QStyle::SP_ArrowBack, "Volver");
    BMenuInicial = navButton("BMenuInicial", QStyle::SP_FileDialogDetailedView, "Menú inicial");
    ToolBarLabel = new QLabel(HeaderToolBar);
    ToolBarLabel->setObjectName(QStringLiteral("ToolBarLabel"));
    ToolBarLabel->setAlignment(Qt::AlignCenter);
    ToolBarLabel->setMinimumWidth(341);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(14);
    ToolBarLabel->setFont(f);
    QPalette p = ToolBarLabel->palette();
    p.setColor(QPalette::WindowText, ui::kCoral);
    ToolBarLabel->setPalette(p);
    ui::addWithMargins(row, BVolverGeneral, 2, 2);
    row->addWidget(ToolBarLabel, 1);
    ui::addWithMargins(row, BMenuInicial, 2, 2);
}

// Pages are appended, so their index is the order of the calls. PageIndex relies on that order.
QWidget* TPrincipal::addPage(const char* objectName, const char* caption) {
    auto* page = new QWidget(TabControl1);
    page->setObjectName(ui::name(objectName));
    TabControl1->addTab(page, ui::text(caption));
    return page;
}

void TPrincipal::bindData(TDM& dm) {
    bindCataloguePage(dm);
    bindCompetitionsPage(dm);
    bindDisciplinesPage(dm);
    bindParticipantsPage(dm);
    bindAnnouncementsPage(dm);
    bindResultsPage(dm);
    bindClassificationPage(dm);
}

// Every binding is kept in mGrids, so finishPendingEdits and closeEvent reach all grids. The
// delete question is stored only when there is a navigator.
GridBinding* TPrincipal::bindGrid(QTableView* view, Navigator* navigator, db::Dataset& dataset,
                                  std::vector<GridColumn> columns, const GridOptions& options,
                                  std::function<QString()> deleteQuestion) {
    auto* grid = new GridBinding(view, dataset, std::move(columns), options);
    mGrids.push_back(grid);
    if (navigator) { // a page may have a grid without a navigator
        navigator->bind(dataset, grid);
        navigator->deleteQuestion = std::move(deleteQuestion);
    }
    return grid;
}

// The dataset is walked under db::ControlsDisabled. With no codes the selector is left on index -1
// and 0 is returned.
int TPrincipal::fillDisciplineSelector(QComboBox* selector) {
    auto& disciplines = DM->QTiposApnea;
    QSignalBlocker quiet(selector);
    selector->clear();
    db::ControlsDisabled still(disciplines);
    for (disciplines.first(); !disciplines.eof(); disciplines.next())
        selector->addItem(qs(disciplines.asString("codigo")));
    disciplines.first();
    selector->setCurrentIndex(selector->count() > 0 ? 0 : -1);
    return selector->count();
}

void TPrincipal::setTitle(const QString& title) {
    ToolBarLabel->setText(title);
}

// The competition name and the page word are joined by "\r\n", which makes the title two lines.
QString TPrincipal::competitionTitle(const char* word) const {
    return qs(DM->currentCompetitionName()) + QStringLiteral("\r\n") + ui::text(word);
}

void TPrincipal::showPage(QWidget* page) {
    TabControl1->setCurrentWidget(page);
}

// Two passes: every open cell editor is written into its dataset first, then each open dataset
// saves. A closed dataset is skipped. Errors pass to the caller.
void TPrincipal::finishPendingEdits() {
    for (GridBinding* grid : mGrids)
        grid->commitEditor();
    for (GridBinding* grid : mGrids)
        if (grid->dataset().isOpen()) grid->dataset().finishEditing();
}

// Shows the menu page and hides the back and home buttons, because the tab-change signal did not
// fire for the first page.
void TPrincipal::FormCreate() {
    setTitle(ui::text(kMainTitle));
    showPage(TIMenu);
    TabControl1Change();
}

// If finishPendingEdits throws, the lambda stops, so the title and page stay as they were.
void TPrincipal::BMenuInicialClick() {
    guarded([this] {
        finishPendingEdits();
        setTitle(ui::text(kMainTitle));
        showPage(TIMenu);
    });
}

void TPrincipal::BTiposPruebaClick() {
    guarded([this] {
        finishPendingEdits();
        showPage(TIListadoPruebas);
        setTitle(ui::text("Modalidades de Apnea Indoor"));
    });
}

// The rule-set selector is refreshed before its page is shown.
void TPrincipal::BCompeticionesClick() {
    guarded([this] {
        finishPendingEdits();
        setTitle(ui::text("Listado de Competiciones"));
        showRuleSet();
        showPage(TICompeticiones);
    });
}

// Goes through closeEvent, which may refuse the close.
void TPrincipal::BTerminarClick() {
    close();
}

// Back and home are hidden only on the menu page.
void TPrincipal::TabControl1Change() {
    const bool away = TabControl1->currentWidget() != TIMenu;
    BVolverGeneral->setVisible(away);
    BMenuInicial->setVisible(away);
}

// Goes to each page's parent: for example, Marcas goes to the participants page. ValoresStartList
// goes straight to the start list, without saving edits or changing the title.
void TPrincipal::BVolverGeneralClick() {
    guarded([this] {
        switch (TabControl1->currentIndex()) {
        case kMenu:
            break;
        case kListadoPruebas:
        case kCompeticiones:
            BMenuInicialClick();
            break;
        case kTiposApnea:
        case kParticipantes:
        case kStartList:
        case kResultados:
        case kClasificacion:
        case kImportar:
            BCompeticionesClick();
            break;
        case kMarcas:
            BParticipantesClick();
            break;
        case kValoresStartList:
            showPage(TIStartList);
            break;
        case kRankings:
            BClasificacionesClick();
            break;
        default:
            break;
        }
    });
}

namespace {
// Save, discard or cancel for typing left in the result dialog, in the style of the program's
// other questions.
QMessageBox::StandardButton askAboutResultDialog(QWidget* parent) {
    // Escape and closing the box both count as Cancel; Enter saves. The button labels are replaced
    // with Spanish text.
    QMessageBox box(QMessageBox::Question, QStringLiteral("ORLA_Pelagor"),
                    QStringLiteral("Hay cambios sin guardar en el resultado de «") +
                        fIntroResult->participantName() +
                        QStringLiteral("».\n¿Desea guardarlos antes de salir?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Save)->setText(QStringLiteral("Guardar"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Descartar"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancelar"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
} // namespace

// Two stages. First, typing left in the result dialog is saved, discarded or kept with the window
// open. Then every grid's pending edits are saved. If that fails and the user still wants to
// leave, all open datasets are cancelled.
void TPrincipal::closeEvent(QCloseEvent* event) {
    // The result dialog's values live only in its controls until "Guardar".
    if (fIntroResult && fIntroResult->hasUnsavedChanges()) {
        switch (askAboutResultDialog(this)) {
        case QMessageBox::Save:
            try {
                fIntroResult->save();
            } catch (const db::SilentAbort&) {
                event->ignore();
                return;
            } catch (const std::exception& e) {
                // The dialog stays open with its values, and so does the window.
                showError(QString::fromUtf8(e.what()));
                event->ignore();
                return;
            }
            break;
        case QMessageBox::Discard:
            fIntroResult->hide();
            break;
        default:
            event->ignore();
            return;
        }
    }
    // saved turns false on any error while saving, silent or shown.
    bool saved = true;
    try {
        finishPendingEdits();
    } catch (const db::SilentAbort&) {
        saved = false;
    } catch (const std::exception& e) {
        saved = false;
        showError(QString::fromUtf8(e.what()));
    }
    if (!saved && !askYesNo(QStringLiteral("Hay cambios que no se han podido guardar.\n"
                                           "¿Desea salir de todos modos y descartarlos?"))) {
        event->ignore();
        return;
    }
    // Only after the user agrees are the unsaved edits cancelled, so nothing half-saved is left
    // open when the window closes.
    if (!saved)
        for (GridBinding* grid : mGrids)
            if (grid->dataset().isOpen()) grid->dataset().cancel();
    event->accept();
}

} // namespace pelagor
