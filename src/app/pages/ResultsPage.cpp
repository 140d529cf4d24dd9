// The results of one discipline of the current competition: the result rows, created or
// refreshed from the announced performances when the page is opened, their two orders, the
// result entry dialog and the calculation of the points.
#include "app/AutoBackup.h"
#include "app/GridBinding.h"
#include "app/Messages.h"
#include "app/Navigator.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/Discipline.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "dialogs/TfIntroResult.h"
#include "exchange/XlsxExport.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace pelagor {

namespace {
// The card of each result, after the columns the results page always had: its colour and a
// short text, so that a disqualified row never looks like an ordinary one with 0 points.
GridColumn cardColumn() {
    // The card column is read-only and nine characters wide, and its cell colour comes from the
    // callback below rather than from the data.
    GridColumn c{ui::name("Tarjeta"), ui::name("Tarjeta"), 9, 0, Qt::AlignCenter, true};
    // Only the exact texts "Blanca", "Amarilla" and "Roja" get a colour. Any other text, an empty
    // cell included, returns a default-constructed QColor, which Qt treats as invalid.
    c.background = [](const QString& text) {
        if (text == QStringLiteral("Blanca")) return QColor(Qt::white);
        if (text == QStringLiteral("Amarilla")) return QColor(255, 214, 0);
        if (text == QStringLiteral("Roja")) return QColor(200, 30, 30);
        return QColor();
    };
    return c;
}

// Grid columns by position: the announced and realised performances as numbers (distance
// disciplines) or as minutes and seconds (timed disciplines).
enum ResultadosColumn {
    // These positions must match the order of the columns passed to bindGrid in bindResultsPage: 3
    // Marca_anunciada, 4 tiempoFormateado, 5 Unidades, 6 TiempoRealFormat, 11 Penalizaciones.
    // Inserting or reordering a column there without updating these numbers hides the wrong
    // columns.
    kMaNumber = 3,
    kMaTime = 4,
    kMrNumber = 5,
    kMrTime = 6,
    kPenaltyCodes = 11
};
// The ordering texts handed to cambiarOrdenResultado. The result order puts the highest Resultado
// first, and for equal results the higher Unidades first.
constexpr const char* kOrderStartList = "Marca_anunciada, tiempo";
constexpr const char* kOrderResultado = "Resultado desc, Unidades desc";

// Enter (either key) on the grid opens the result of the selected row.
class EnterOpensResult : public QObject {
public:
    // The filter is parented to the grid it watches, so Qt deletes it together with the grid.
    EnterOpensResult(QObject* parent, std::function<void()> open)
        : QObject(parent), mOpen(std::move(open)) {}

protected:
    // The keypad's Enter key reports Qt::KeypadModifier, so that flag is masked out and both Enter
    // keys count. Any other modifier, such as Shift+Enter, lets the key pass on to the grid.
    // Returning true consumes the press, so the grid does not also act on it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                mOpen();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> mOpen;
};
} // namespace

// Creates the page's widgets and connects their signals. It must run before bindResultsPage, which
// binds GridResultados and BNResultados created here.
void TPrincipal::buildResultsPage() {
    auto* layout = ui::pageColumn(TIResultados);

    ui::DisciplineBarLayout bar;
    bar.captionBold = true;
    bar.captionRight = true;
    bar.selectorLeft = 10;
    bar.nameWidth = 314;
    const auto top = ui::disciplineBar(TIResultados, layout, "TBResultados", "LResultadosModal",
                                       "CBModalidadResultados", "LResultadosModalExt", bar);
    TBResultados = top.bar;
    LResultadosModal = top.caption;
    CBModalidadResultados = top.selector;
    LResultadosModalExt = top.name;

    // The navigator offers no insert or delete buttons, only moving to the ends, editing, posting
    // and cancelling.
    BNResultados = ui::addNavigator(TIResultados, layout, "BNResultados",
                                    Navigator::First | Navigator::Last | Navigator::Edit |
                                        Navigator::Post | Navigator::Cancel,
                                    48);
    BNResultados->setToolTip(ui::text("Navegador"));
    GridResultados = ui::addGrid(TIResultados, layout, "GridResultados");
    GridResultados->setShowGrid(true);
    // The filter's std::function calls bResultadoEditarClick, so Enter behaves exactly like the
    // Edit Result button.
    GridResultados->installEventFilter(
        new EnterOpensResult(GridResultados, [this] { bResultadoEditarClick(); }));

    TBResultadosBase = ui::toolBar(TIResultados, "TBResultadosBase", 60);
    GBOrdenarResultado = new QGroupBox(ui::text(" Ordenar  "), TBResultadosBase);
    GBOrdenarResultado->setObjectName(QStringLiteral("GBOrdenarResultado"));
    GBOrdenarResultado->setFixedWidth(225);
    RBOrdenStartList = new QRadioButton(ui::text("StartList"), GBOrdenarResultado);
    RBOrdenStartList->setObjectName(QStringLiteral("RBOrdenStartList"));
    // The start-list order is the one checked when the page is built. A change of choice emits
    // toggled on both buttons, and each handler acts only for the button that became checked.
    RBOrdenStartList->setChecked(true);
    RBOrdenResultado = new QRadioButton(ui::text("Resultado"), GBOrdenarResultado);
    RBOrdenResultado->setObjectName(QStringLiteral("RBOrdenResultado"));
    auto* group = new QHBoxLayout(GBOrdenarResultado);
    group->setContentsMargins(8, 2, 8, 2);
    group->addWidget(RBOrdenStartList);
    group->addWidget(RBOrdenResultado);
    bResultadoEditar =
        ui::wrapButton(TBResultadosBase, "bResultadoEditar", "Editar Resultado", 129, 54);
    BcalcularResultados =
        ui::wrapButton(TBResultadosBase, "BcalcularResultados", "Calcular Resultados", 129, 54);
    BcalcularResultados->setToolTip(ui::text("Calcular MR - (MA - MR) - PENAL"));
    BHistorialResultado =
        ui::wrapButton(TBResultadosBase, "BHistorialResultado", "Historial", 90, 54);
    BHistorialResultado->setToolTip(
        ui::text("Cambios del resultado elegido, con su hora y el valor anterior y el nuevo"));
    BExportarXlsxResultados =
        ui::wrapButton(TBResultadosBase, "BExportarXlsxResultados", "Exportar XLSX", 80, 54);
    BExportarXlsxResultados->setToolTip(
        ui::text("Los resultados de todas las modalidades en un libro de hoja de cálculo "
                 "(Resultados.xlsx), una hoja por modalidad"));
    auto* bottom = ui::rowOf(TBResultadosBase);
    bottom->addWidget(GBOrdenarResultado);
    bottom->addStretch(1);
    ui::addWithMargins(bottom, BExportarXlsxResultados, 0, 4);
    ui::addWithMargins(bottom, BHistorialResultado, 0, 4);
    ui::addWithMargins(bottom, bResultadoEditar, 0, 4);
    bottom->addWidget(BcalcularResultados);
    layout->addWidget(TBResultadosBase);

    // BResultados is not created here; it is the button on another page that opens this one.
    connect(BResultados, &QPushButton::clicked, this, &TPrincipal::BResultadosClick);
    connect(CBModalidadResultados, &QComboBox::currentIndexChanged, this,
            &TPrincipal::CBModalidadResultadosChange);
    connect(BcalcularResultados, &QPushButton::clicked, this,
            &TPrincipal::BcalcularResultadosClick);
    connect(RBOrdenStartList, &QRadioButton::toggled, this, &TPrincipal::RBOrdenStartListChange);
    connect(RBOrdenResultado, &QRadioButton::toggled, this, &TPrincipal::RBOrdenResultadoChange);
    connect(bResultadoEditar, &QPushButton::clicked, this, &TPrincipal::bResultadoEditarClick);
    connect(BHistorialResultado, &QPushButton::clicked, this,
            &TPrincipal::BHistorialResultadoClick);
    connect(BExportarXlsxResultados, &QPushButton::clicked, this,
            &TPrincipal::BExportarXlsxResultadosClick);
}

// The workbook is always written to the same file in the data folder. Any exception from the
// export goes to guarded, so the success message appears only after a complete write.
void TPrincipal::BExportarXlsxResultadosClick() {
    guarded([] {
        const std::string path = dataFolderFile("Resultados.xlsx");
        exchange::exportarLibroResultados(*DM, path);
        showMessage(ui::text("El archivo se ha guardado en\r\n") + qs(path));
    });
}

void TPrincipal::bindResultsPage(TDM& dm) {
    GridOptions options;
    options.rowSelection = true;
    options.alternatingRows = true;
    options.rowHeight = 28;
    options.editable = false;
    // Index 9 of the column list below is Observaciones, which takes the width left over.
    options.stretchColumn = 9; // Observaciones
    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment plain = Qt::AlignLeft | Qt::AlignVCenter;
    auto col = [](const char* field, const char* header, int chars, Qt::Alignment a,
                  bool readOnly) {
        return GridColumn{ui::name(field), ui::name(header), chars, 0, a, readOnly};
    };
    // The column order here fixes the indices of ResultadosColumn and of stretchColumn.
    bindGrid(GridResultados, BNResultados, dm.QResultados,
             {col("id_part", "ID", 4, centre, true), col("NombrePart", "Nombre", 40, plain, true),
              col("Cod_apnea", "Modalidad", 10, centre, true),
              col("Marca_anunciada", "M.A.", 6, centre, true),
              col("tiempoFormateado", "M.A.", 8, centre, true),
              col("Unidades", "M.R.", 6, centre, false),
              col("TiempoRealFormat", "M.R.", 8, centre, true),
              col("Penal", "Penal", 6, centre, false), col("Puntos", "Result", 7, centre, false),
              col("Observaciones", "Observaciones", 25, plain, false), cardColumn(),
              col("Penalizaciones", "Penalizaciones", 14, plain, true)},
             options, {});
}

// Pending edits are finished before actualizar, so they are not lost when the data refreshes. The
// result rows are created or refreshed before the selector is filled, so the first discipline
// shown already has its rows.
void TPrincipal::BResultadosClick() {
    guarded([this] {
        finishPendingEdits();
        DM->actualizar();
        DM->crearResultados();
        fillDisciplineSelector(CBModalidadResultados); // its change runs once, below
        // With at least one discipline, the explicit call loads the rows of the selected one and
        // sets the column visibility.
        if (CBModalidadResultados->count() > 0) {
            CBModalidadResultadosChange();
        } else {
            // A competition without disciplines: an empty selector and an empty list, and the
            // user is told why, as the start list and the classification do.
            LResultadosModalExt->clear();
            // With no discipline, the result list is still refreshed, so the grid shows nothing
            // stale from an earlier competition.
            DM->actualizarResultados();
            showMessage(ui::text("La competición no tiene modalidades.\r\nAñádalas con el botón "
                                 "«Modalidades» antes de abrir sus resultados."));
        }
        // The calculation the button makes is the competition's rule set's.
        const std::string rules = DM->ruleSetName(DM->currentCompetitionId());
        BcalcularResultados->setToolTip(rules == houseRuleSet().name
                                            ? ui::text("Calcular MR - (MA - MR) - PENAL")
                                            : ui::text("Calcular los puntos según el reglamento ") +
                                                  qs(rules));
        setTitle(competitionTitle("Resultados"));
        showPage(TIResultados);
    });
}

// Runs both on a selector change and directly from BResultadosClick. The discipline's long name is
// updated only when its code is found in QTiposApnea; otherwise the previous name stays.
// cambiarModalidad then reloads QResultados for the code. For a timed discipline, columns 3 and 5
// (numbers) are hidden and 4 and 6 (minutes and seconds) are shown; for a distance discipline, the
// reverse.
void TPrincipal::CBModalidadResultadosChange() {
    guarded([this] {
        if (CBModalidadResultados->count() == 0) return;
        const std::string code = CBModalidadResultados->currentText().toStdString();
        auto& disciplines = DM->QTiposApnea;
        if (disciplines.locate("codigo", db::Value{code}))
            LResultadosModalExt->setText(qs(disciplines.asString("Nombre")));
        DM->cambiarModalidad(DM->QResultados, code);
        const bool timed = isTimedDiscipline(DM->currentDisciplineCode());
        GridResultados->setColumnHidden(kMaNumber, timed);
        GridResultados->setColumnHidden(kMrNumber, timed);
        GridResultados->setColumnHidden(kMaTime, !timed);
        GridResultados->setColumnHidden(kMrTime, !timed);
        // The penalty codes only where the rule set gives them: the house rule's grid keeps
        // the room for the remarks.
        const RuleSet* rules = findRuleSet(DM->ruleSetName(DM->currentCompetitionId()));
        // The column is hidden both when the competition's rule set name is not found and when the
        // rule set defines no penalties.
        GridResultados->setColumnHidden(kPenaltyCodes, !rules || rules->penalties.empty());
    });
}

void TPrincipal::BcalcularResultadosClick() {
    guarded([] {
        // calcularPuntos works on the data module as a whole; bulkOperationDone runs after it, so
        // it runs only when the calculation did not throw.
        DM->calcularPuntos();
        bulkOperationDone();
    });
}

void TPrincipal::RBOrdenStartListChange() {
    guarded([this] {
        // toggled fires for the button being unchecked as well; the isChecked test keeps the order
        // from being applied twice.
        if (RBOrdenStartList->isChecked()) DM->cambiarOrdenResultado(kOrderStartList);
    });
}

void TPrincipal::RBOrdenResultadoChange() {
    guarded([this] {
        if (RBOrdenResultado->isChecked()) DM->cambiarOrdenResultado(kOrderResultado);
    });
}

// An Enter on an empty or closed grid does nothing. The afterSave callback is assigned again on
// each opening, so the dialog always calls back into this page.
void TPrincipal::bResultadoEditarClick() {
    guarded([this] {
        // Without a result row there is nothing to enter: no dialog, no error.
        if (!DM->QResultados.isOpen() || DM->QResultados.isEmpty()) return;
        finishPendingEdits();
        // A save moves the row to its place at once when the grid is ordered by result, and
        // the selection goes with it; the start-list order never changes by a result.
        fIntroResult->afterSave = [this](const std::vector<db::Value>& savedKey) {
            auto& results = DM->QResultados;
            if (!RBOrdenResultado->isChecked() || !results.isOpen()) return;
            const std::vector<std::string> keyFields{"id_comp", "Cod_apnea", "id_part"};
            // A row of another discipline than the one shown leaves the grid as it is.
            std::vector<db::Value> shown;
            for (const auto& f : keyFields)
                shown.push_back(results.recNo() > 0 ? results.value(f) : db::Value{});
            if (!results.locate(keyFields, savedKey)) {
                if (results.recNo() > 0) results.locate(keyFields, shown);
                return;
            }
            DM->cambiarOrdenResultado(kOrderResultado);
            results.locate(keyFields, savedKey);
        };
        // The dialog receives the long discipline name shown in the label, not the code.
        fIntroResult->abrir(DM->QResultados, LResultadosModalExt->text());
    });
}

// A current row is required (recNo of at least 1) because the history is looked up by that row's
// competition, discipline and participant.
void TPrincipal::BHistorialResultadoClick() {
    guarded([this] {
        auto& q = DM->QResultados;
        if (!q.isOpen() || q.recNo() < 1) {
            showMessage(ui::text("Elija antes el resultado cuyo historial quiere ver."));
            return;
        }
        const std::vector<std::string> lines =
            DM->historialResultado(q.value("id_comp"), q.asString("Cod_apnea"), q.value("id_part"));
        // The dialog lives on the stack and exec blocks until it closes. The layout, label, list
        // and buttons are its children and are destroyed with it.
        QDialog box(this);
        box.setObjectName(QStringLiteral("DHistorialResultado"));
        box.setWindowTitle(ui::text("Historial del resultado"));
        auto* column = new QVBoxLayout(&box);
        column->addWidget(new QLabel(
            qs(shortText(q.asString("NombrePart"), 60) + " · " + q.asString("Cod_apnea")), &box));
        auto* list = new QListWidget(&box);
        list->setObjectName(QStringLiteral("ListHistorial"));
        for (const auto& line : lines)
            list->addItem(qs(line));
        // An empty history gets one explanatory line instead of an empty list.
        if (lines.empty())
            list->addItem(ui::text("Este resultado no ha cambiado desde que se guardó."));
        column->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
        // The only button is Close, which emits rejected; connecting it to reject is what closes
        // the dialog.
        connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
        column->addWidget(buttons);
        box.resize(560, 320);
        box.exec();
    });
}

} // namespace pelagor
