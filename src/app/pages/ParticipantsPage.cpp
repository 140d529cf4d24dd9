// The participants of the current competition.
#include "app/GridBinding.h"
#include "app/Messages.h"
#include "app/Navigator.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/Text.h"
#include "data/TDM.h"

#include <QTableView>
#include <QVBoxLayout>

namespace pelagor {

// Lays out the participants page. A tool bar comes first, and its leading stretch pushes the
// wrapping "Marcas Anunciadas" button to the right edge. Below it sit the navigator with edit
// buttons and then the grid, which addGrid adds with stretch 1 so that it takes the remaining
// height.
void TPrincipal::buildParticipantsPage() {
    auto* layout = ui::pageColumn(TIParticipantes);
    ToolBarParticipantes = ui::toolBar(TIParticipantes, "ToolBarParticipantes", 40);
    BPartMarcasAnunciadas =
        ui::wrapButton(ToolBarParticipantes, "BPartMarcasAnunciadas", "Marcas Anunciadas", 125, 40);
    auto* row = ui::rowOf(ToolBarParticipantes);
    row->addStretch(1);
    ui::addWithMargins(row, BPartMarcasAnunciadas, 2, 2);
    layout->addWidget(ToolBarParticipantes);
    layout->addSpacing(5);
    NavParticipantes =
        ui::addNavigator(TIParticipantes, layout, "NavParticipantes", Navigator::EditButtons, 55);
    GridParticipantes = ui::addGrid(TIParticipantes, layout, "GridParticipantes");
    connect(BPartMarcasAnunciadas, &QPushButton::clicked, this,
            &TPrincipal::BPartMarcasAnunciadasClick);
}

// Binds the grid and its navigator to dm.QParticipantes with seven columns. The question closure
// keeps using dm after this method returns, so the TDM must outlive the binding.
void TPrincipal::bindParticipantsPage(TDM& dm) {
    GridOptions options;
    options.fontPixels = 13;
    options.rowHeight = 28;
    options.stretchColumn = 1; // Nombre
    options.alternatingRows = true;
    options.editorAlwaysShown = true;
    GridColumn id{ui::name("id_part"), ui::name("ID"), 6, 0, Qt::AlignCenter};
    id.allowNegative = false;
    bindGrid(GridParticipantes, NavParticipantes, dm.QParticipantes,
             {id,
              {ui::name("Nombre"), ui::name("Nombre"), 32},
              {ui::name("Sexo"), ui::name("Sexo"), 0, 50, Qt::AlignCenter},
              {ui::name("Licencia"), ui::name("Licencia"), 14},
              {ui::name("Equipo"), ui::name("Equipo"), 22},
              // Kept beside the participants, for the age categories.
              {ui::name("Nacimiento"), ui::text("Año nac."), 8, 0, Qt::AlignCenter},
              {ui::name("Nacionalidad"), ui::name("Nacionalidad"), 12}},
             options, [&dm] {
                 // The question reads the current row of QParticipantes when it is asked and
                 // shortens both values with shortText, giving for example "¿Desea borrar al
                 // participante 12 (Ana Pérez)?".
                 return ui::text("¿Desea borrar al participante ") +
                        qs(shortText(dm.QParticipantes.asString("id_part"))) + ui::text(" (") +
                        qs(shortText(dm.QParticipantes.asString("Nombre"))) + ui::text(")?");
             });
}

// Pending grid edits are committed and DM->actualizar runs before the page is titled and shown. A
// failure anywhere inside is left to guarded.
void TPrincipal::BParticipantesClick() {
    guarded([this] {
        finishPendingEdits();
        DM->actualizar();
        setTitle(competitionTitle("Participantes"));
        showPage(TIParticipantes);
    });
}

} // namespace pelagor
