// The competitions page: the list of competitions, edited in place, and the buttons that open
// the pages of the selected competition.
#include "app/AutoBackup.h"
#include "app/GridBinding.h"
#include "app/Messages.h"
#include "app/Navigator.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/RuleSets.h"
#include "core/Text.h"
#include "data/TDM.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace pelagor {

void TPrincipal::buildCompetitionsPage() {
    auto* layout = ui::pageColumn(TICompeticiones);

    ToolBarCompeticiones = ui::toolBar(TICompeticiones, "ToolBarCompeticiones", 46);
    ToolBarMenuCompIzquierda = ui::toolBar(ToolBarCompeticiones, "ToolBarMenuCompIzquierda", 46);
    ToolBarMenuCompDerecha = ui::toolBar(ToolBarCompeticiones, "ToolBarMenuCompDerecha", 46);
    auto makeButton = [](QFrame* bar, const char* objectName, const char* caption,
                         const char* hint) {
        QPushButton* b = ui::wrapButton(bar, objectName, caption, 120, 46, 14);
        if (hint) b->setToolTip(ui::text(hint));
        ui::addWithMargins(ui::rowOf(bar), b, 2, 2);
        return b;
    };
    BCompTiposApnea = makeButton(ToolBarMenuCompIzquierda, "BCompTiposApnea", "Modalidades",
                                 "Modalidades de apnea en la competición");
    BCompPart = makeButton(ToolBarMenuCompIzquierda, "BCompPart", "Participantes",
                           "Participantes y Marcas Anunciadas");
    BImportarParticipantes =
        makeButton(ToolBarMenuCompIzquierda, "BImportarParticipantes", "Importar",
                   "Importar participantes y marcas anunciadas de una hoja de cálculo");
    BStartList =
        makeButton(ToolBarMenuCompDerecha, "BStartList", "Start List", "Orden de participación");
    BResultados = makeButton(ToolBarMenuCompDerecha, "BResultados", "Resultados", nullptr);
    BClasificaciones =
        makeButton(ToolBarMenuCompDerecha, "BClasificaciones", "Clasificaciones", nullptr);
    auto* row = ui::rowOf(ToolBarCompeticiones);
    row->addWidget(ToolBarMenuCompIzquierda);
    row->addStretch(1);
    row->addWidget(ToolBarMenuCompDerecha);
    layout->addWidget(ToolBarCompeticiones);
    layout->addSpacing(5);

    NavCompet = ui::addNavigator(TICompeticiones, layout, "NavCompet", Navigator::EditButtons, 55);
    auto* ruleRow = new QHBoxLayout;
    LReglamento = new QLabel(ui::text("&Reglamento:"), TICompeticiones);
    LReglamento->setObjectName(QStringLiteral("LReglamento"));
    CBReglamento = new QComboBox(TICompeticiones);
    CBReglamento->setObjectName(QStringLiteral("CBReglamento"));
    for (const RuleSet& rules : ruleSets())
        CBReglamento->addItem(qs(rules.name));
    CBReglamento->setToolTip(ui::text("Reglamento con el que se puntúa la competición elegida"));
    LReglamento->setBuddy(CBReglamento);
    QFont font = CBReglamento->font();
    font.setPixelSize(14);
    LReglamento->setFont(font);
    CBReglamento->setFont(font);
    CBReglamento->setMinimumWidth(140);
    ruleRow->setContentsMargins(4, 2, 4, 4);
    ruleRow->addWidget(LReglamento);
    ruleRow->addWidget(CBReglamento);
    ruleRow->addStretch(1);
    // One competition to or from another laptop.
    BExportarCompeticion = new QPushButton(ui::text("Exportar competición…"), TICompeticiones);
    BExportarCompeticion->setObjectName(QStringLiteral("BExportarCompeticion"));
    BExportarCompeticion->setToolTip(
        ui::text("Guarda la competición elegida, con sus horarios, en un archivo para otro "
                 "ordenador"));
    BImportarCompeticion = new QPushButton(ui::text("Importar competición…"), TICompeticiones);
    BImportarCompeticion->setObjectName(QStringLiteral("BImportarCompeticion"));
    BImportarCompeticion->setToolTip(ui::text("Añade una competición exportada en otro ordenador"));
    for (QPushButton* b : {BExportarCompeticion, BImportarCompeticion}) {
        b->setFont(font);
        ruleRow->addWidget(b);
    }
    layout->addLayout(ruleRow);
    GridCompeticiones = ui::addGrid(TICompeticiones, layout, "GridCompeticiones");

    connect(BCompTiposApnea, &QPushButton::clicked, this, &TPrincipal::BCompTiposApneaClick);
    connect(CBReglamento, &QComboBox::currentIndexChanged, this, &TPrincipal::CBReglamentoChange);
    connect(BCompPart, &QPushButton::clicked, this, &TPrincipal::BParticipantesClick);
    connect(BImportarParticipantes, &QPushButton::clicked, this,
            &TPrincipal::BImportarParticipantesClick);
    connect(BExportarCompeticion, &QPushButton::clicked, this,
            &TPrincipal::BExportarCompeticionClick);
    connect(BImportarCompeticion, &QPushButton::clicked, this,
            &TPrincipal::BImportarCompeticionClick);
}

void TPrincipal::bindCompetitionsPage(TDM& dm) {
    // A competition deleted takes all its rows with it: the data as it was is backed up first
    // (after the user has said yes, before the first row goes).
    dm.QCompeticiones.beforeDelete = [rule = dm.QCompeticiones.beforeDelete](db::Dataset& d) {
        if (gAutoBackup) gAutoBackup->before(BackupReason::BeforeDelete);
        if (rule) rule(d);
    };
    GridOptions options;
    options.fontPixels = 14;
    options.rowHeight = 30;
    options.rowSelection = true;
    // The place takes the width the name and the date leave, so that the grid fits the window
    // and shows no horizontal scroll bar.
    options.stretchColumn = 2;
    bindGrid(
        GridCompeticiones, NavCompet, dm.QCompeticiones,
        {{ui::name("Nombre"), ui::text("Nombre"), 40},
         {ui::name("Fecha"), ui::text("Fecha"), 15},
         {ui::name("Lugar"), ui::text("Lugar"), 50}},
        options, [&dm] {
            return ui::text("¿Desea borrar la competición «") +
                   qs(shortText(dm.QCompeticiones.asString("Nombre"))) +
                   ui::text(
                       "» con sus modalidades, participantes, marcas anunciadas y resultados?");
        });
    connect(GridCompeticiones->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showRuleSet(); });
    showRuleSet();
}

void TPrincipal::showRuleSet() {
    guarded([this] {
        QSignalBlocker quiet(CBReglamento);
        const db::Value id = DM ? DM->currentCompetitionId() : db::Value{};
        const bool any = !db::isNull(id);
        CBReglamento->setEnabled(any);
        if (!any) {
            CBReglamento->setCurrentIndex(-1);
            return;
        }
        // A name another program stored, which this one does not know, selects nothing.
        CBReglamento->setCurrentIndex(CBReglamento->findText(qs(DM->ruleSetName(id))));
    });
}

void TPrincipal::CBReglamentoChange() {
    guarded([this] {
        const db::Value id = DM->currentCompetitionId();
        if (db::isNull(id) || CBReglamento->currentIndex() < 0) return;
        try {
            DM->setRuleSet(id, CBReglamento->currentText().toStdString());
        } catch (...) {
            showRuleSet(); // the stored choice stays shown
            throw;
        }
    });
}

} // namespace pelagor
