// The classification of one discipline of the current competition: rebuilt from its results
// when the page is opened and when a discipline is chosen, shown for all athletes or by sex,
// printed and written to a file.
#include "app/AutoBackup.h"
#include "app/GridBinding.h"
#include "app/Messages.h"
#include "app/PrintJob.h"
#include "app/TPrincipal.h"
#include "app/pages/PageLayout.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "exchange/CsvExport.h"
#include "exchange/XlsxExport.h"
#include "printing/Impresion.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

namespace pelagor {

namespace {
// Rebuilds with the sex filter off, as the rebuild must see every row, then puts it back.
void rebuild(const std::string& code) {
    auto& q = DM->qClasificacion;
    q.setFiltered(false);
    struct FilterBack {
        db::Dataset& q;
        ~FilterBack() {
            try {
                q.setFiltered(true);
            } catch (...) {
            }
        }
    } back{q};
    DM->calcularClasificacion(code);
    bulkOperationDone();
}
} // namespace

void TPrincipal::buildClassificationPage() {
    auto* layout = ui::pageColumn(TIClasificacion);

    ui::DisciplineBarLayout bar;
    bar.captionBold = true;
    bar.selectorLeft = 10;
    bar.nameWidth = 314;
    const auto top =
        ui::disciplineBar(TIClasificacion, layout, "ToolBarClasificacionTop", "LTipoApnea",
                          "CBClasificacionModalidad", "LClasificacionModalExt", bar);
    ToolBarClasificacionTop = top.bar;
    LTipoApnea = top.caption;
    CBClasificacionModalidad = top.selector;
    LClasificacionModalExt = top.name;
    // The age category beside the discipline (the bottom bar has no room left), and the road
    // to the overall and club rankings.
    LCategoriaClasificacion = ui::label(top.bar, "LCategoriaClasificacion", "Edad", 13);
    CBCategoriaClasificacion = new QComboBox(top.bar);
    CBCategoriaClasificacion->setObjectName(QStringLiteral("CBCategoriaClasificacion"));
    CBCategoriaClasificacion->setFixedWidth(88);
    CBCategoriaClasificacion->setToolTip(
        ui::text("La categoría de edad mostrada; las posiciones se cuentan dentro de ella"));
    BRankings = ui::button(top.bar, "BRankings", "Rankings", 72, 0);
    BRankings->setToolTip(
        ui::text("Clasificación general, por clubes, podio, diplomas y categorías de edad"));
    ui::addWithMargins(ui::rowOf(top.bar), LCategoriaClasificacion, 0, 4);
    ui::addWithMargins(ui::rowOf(top.bar), CBCategoriaClasificacion, 0, 4);
    ui::addWithMargins(ui::rowOf(top.bar), BRankings, 0, 5);

    GridClasificaciones = ui::addGrid(TIClasificacion, layout, "GridClasificaciones");
    GridClasificaciones->setShowGrid(true);
    GridClasificaciones->setTabKeyNavigation(true);

    ToolBarClasificacionBottom =
        ui::toolBar(TIClasificacion, "ToolBarClasificacionBottom", 60, 5, 5);
    ToolBarClasificacionBottom->layout()->setContentsMargins(5, 3, 5, 3);
    GBSexo = new QGroupBox(ui::text("Categoría"), ToolBarClasificacionBottom);
    GBSexo->setObjectName(QStringLiteral("GBSexo"));
    GBSexo->setFixedWidth(323);
    auto radio = [this](const char* objectName, const char* caption) {
        auto* r = new QRadioButton(ui::text(caption), GBSexo);
        r->setObjectName(ui::name(objectName));
        return r;
    };
    RBTodos = radio("RBTodos", "Todos");
    RBMasculina = radio("RBMasculina", "Masculina");
    RBFemenina = radio("RBFemenina", "Femenina");
    RBTodos->setChecked(true);
    auto* group = new QHBoxLayout(GBSexo);
    group->setContentsMargins(8, 2, 8, 2);
    group->addWidget(RBTodos);
    group->addWidget(RBMasculina);
    group->addWidget(RBFemenina);
    BImprimirClasificacion =
        ui::button(ToolBarClasificacionBottom, "BImprimirClasificacion", "Imprimir", 120, 0);
    BImprimirClasificacion->setToolTip(ui::text("Imprime la clasificación"));
    BVistaPreviaClasificacion =
        ui::button(ToolBarClasificacionBottom, "BVistaPreviaClasificacion", "Vista previa", 100, 0);
    BVistaPreviaClasificacion->setToolTip(ui::text("Muestra la hoja antes de imprimirla"));
    BExportarClasificacion =
        ui::button(ToolBarClasificacionBottom, "BExportarClasificacion", "Exportar a CSV", 120, 0);
    BExportarClasificacion->setToolTip(ui::text("Exporta la clasificación a CSV"));
    BExportarXlsxClasificacion =
        ui::button(ToolBarClasificacionBottom, "BExportarXlsxClasificacion", "XLSX", 60, 0);
    BExportarXlsxClasificacion->setToolTip(
        ui::text("Las clasificaciones de todas las modalidades, de la categoría elegida, en un "
                 "libro de hoja de cálculo (Clasificacion.xlsx), una hoja por modalidad"));
    auto* bottom = ui::rowOf(ToolBarClasificacionBottom);
    bottom->addWidget(GBSexo);
    bottom->addStretch(1);
    ui::addWithMargins(bottom, BVistaPreviaClasificacion, 0, 2);
    ui::addWithMargins(bottom, BImprimirClasificacion, 0, 4);
    bottom->addWidget(BExportarClasificacion);
    bottom->addWidget(BExportarXlsxClasificacion);
    layout->addWidget(ToolBarClasificacionBottom);

    connect(BClasificaciones, &QPushButton::clicked, this, &TPrincipal::BClasificacionesClick);
    connect(CBClasificacionModalidad, &QComboBox::currentIndexChanged, this,
            &TPrincipal::CBClasificacionModalidadChange);
    for (QRadioButton* r : {RBTodos, RBMasculina, RBFemenina})
        connect(r, &QRadioButton::toggled, this, &TPrincipal::RBTodosChange);
    connect(BImprimirClasificacion, &QPushButton::clicked, this,
            &TPrincipal::BImprimirClasificacionClick);
    connect(BVistaPreviaClasificacion, &QPushButton::clicked, this,
            &TPrincipal::BVistaPreviaClasificacionClick);
    connect(BExportarClasificacion, &QPushButton::clicked, this,
            &TPrincipal::BExportarClasificacionClick);
    connect(BExportarXlsxClasificacion, &QPushButton::clicked, this,
            &TPrincipal::BExportarXlsxClasificacionClick);
    connect(CBCategoriaClasificacion, &QComboBox::currentIndexChanged, this,
            &TPrincipal::CBCategoriaClasificacionChange);
    connect(BRankings, &QPushButton::clicked, this, &TPrincipal::BRankingsClick);
}

void TPrincipal::bindClassificationPage(TDM& dm) {
    GridOptions options;
    options.alternatingRows = true;
    options.fontPixels = 13;
    options.rowHeight = 28;
    options.stretchColumn = 1; // Nombre
    bindGrid(
        GridClasificaciones, nullptr, dm.qClasificacion,
        {{ui::name("orden"), ui::name("Orden"), 6, 0, Qt::AlignCenter, true},
         {ui::name("Nombre"), ui::name("Nombre"), 30, 0, Qt::AlignLeft | Qt::AlignVCenter, true},
         {ui::name("Equipo"), ui::name("Equipo"), 20, 0, Qt::AlignLeft | Qt::AlignVCenter, true},
         {ui::name("Marca"), ui::name("Marca"), 8, 0, Qt::AlignCenter},
         {ui::name("Puntos"), ui::name("Puntos"), 8, 0, Qt::AlignCenter}},
        options, {});
}

void TPrincipal::BClasificacionesClick() {
    guarded([this] {
        finishPendingEdits();
        DM->actualizar(); // reopens the competition's disciplines too
        fillCategorySelector(CBCategoriaClasificacion);
        applyClassificationCategory();
        if (fillDisciplineSelector(CBClasificacionModalidad) == 0) {
            showMessage(ui::text("No están definidos los tipos de apnea de la prueba"));
            const QSignalBlocker quiet(CBClasificacionModalidad);
            CBClasificacionModalidad->addItem(ui::text("No definidos"));
            CBClasificacionModalidad->setCurrentIndex(0);
        }
        // The change handler rebuilds the first discipline and reopens its rows; rebuilding it
        // a second time here would give the same rows.
        CBClasificacionModalidadChange();
        setTitle(competitionTitle("Clasificación"));
        showPage(TIClasificacion);
    });
}

void TPrincipal::CBClasificacionModalidadChange() {
    guarded([this] {
        if (CBClasificacionModalidad->count() == 0) return;
        const std::string code = CBClasificacionModalidad->currentText().toStdString();
        // A mark or points typed in the grid are saved before the rebuild overwrites them.
        finishPendingEdits();
        rebuild(code);
        {
            auto& q = DM->qClasificacion;
            db::ControlsDisabled quiet(q);
            q.close();
            q.setParam("apnea", db::Value{code});
            q.open();
        }
        LClasificacionModalExt->setText(qs(DM->disciplineName(code)));
    });
}

void TPrincipal::RBTodosChange() {
    guarded([this] {
        // Whichever button reports first, the filter ends as that of the checked one.
        const char* pattern = RBFemenina->isChecked() ? "F" : RBMasculina->isChecked() ? "M" : "%";
        auto& q = DM->qClasificacion;
        db::ControlsDisabled quiet(q);
        q.setFiltered(false);
        q.setFilter(DM->filtroClasificacion(pattern));
        q.setFiltered(true);
    });
}

QString TPrincipal::categoriaClasificacion() const {
    const QString sex = ui::text(RBTodos->isChecked()       ? "Todos"
                                 : RBMasculina->isChecked() ? "Masculina"
                                                            : "Femenina");
    const auto& age = DM ? DM->categoriaClasificacion() : std::nullopt;
    if (!age) return sex;
    return RBTodos->isChecked() ? qs(age->name) : sex + QStringLiteral(" - ") + qs(age->name);
}

void TPrincipal::CBCategoriaClasificacionChange() {
    guarded([this] {
        DM->setCategoriaClasificacion(categoryChosen(CBCategoriaClasificacion));
        RBTodosChange(); // the filter again, within the category now chosen
    });
}

void TPrincipal::applyClassificationCategory() {
    DM->setCategoriaClasificacion(categoryChosen(CBCategoriaClasificacion));
    // A filter left on a category that is gone (renamed, or not in this competition) would
    // show nobody; one that never had a category stays as it is.
    if (DM->categoriaClasificacion() || DM->qClasificacion.filter().starts_with("grupo"))
        RBTodosChange();
}

printing::ClassificationSheet TPrincipal::classificationSheet() const {
    printing::ClassificationSheet sheet;
    sheet.competition = DM->currentCompetitionName();
    sheet.category = categoriaClasificacion().toStdString();
    auto& q = DM->qClasificacion;
    if (!q.isOpen() || q.isEmpty()) return sheet;
    sheet.disciplineCode = q.asString("Cod_apnea");
    if (const db::Value name =
            DM->qPruebas.lookup({"Codigo"}, {db::Value{sheet.disciplineCode}}, "Nombre");
        !db::isNull(name))
        sheet.disciplineName = db::displayText(name);
    const int nombre = q.fieldIndex("Nombre"), equipo = q.fieldIndex("Equipo"),
              marca = q.fieldIndex("Marca"), puntos = q.fieldIndex("Puntos");
    for (int r = 0; r < q.recordCount(); ++r) {
        printing::ClassificationRow row;
        row.nombre = db::displayText(q.valueAt(r, nombre));
        row.equipo = db::displayText(q.valueAt(r, equipo));
        row.marca = db::displayText(q.valueAt(r, marca));
        const db::Value p = q.valueAt(r, puntos);
        if (!db::isNull(p)) row.puntos = std::get<double>(db::coerce(p, db::FieldType::Float));
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

void TPrincipal::BImprimirClasificacionClick() {
    guarded([this] {
        finishPendingEdits();
        const printing::ClassificationSheet sheet = classificationSheet();
        runPrintJob(qs(printing::classificationJobTitle(sheet)),
                    [&sheet](printing::Canvas& c) { printing::imprimirClasificacion(c, sheet); });
    });
}

void TPrincipal::BVistaPreviaClasificacionClick() {
    guarded([this] {
        finishPendingEdits();
        const printing::ClassificationSheet sheet = classificationSheet();
        previewSheet(this, qs(printing::classificationJobTitle(sheet)),
                     [&sheet](printing::Canvas& c) { printing::imprimirClasificacion(c, sheet); });
    });
}

void TPrincipal::BExportarClasificacionClick() {
    guarded([this] {
        finishPendingEdits();
        const auto categoria = RBMasculina->isChecked()  ? exchange::Categoria::Masculina
                               : RBFemenina->isChecked() ? exchange::Categoria::Femenina
                                                         : exchange::Categoria::Todos;
        exchange::exportarClasificacion(*DM, categoria,
                                        [](const std::string& m) { showMessage(qs(m)); });
    });
}

void TPrincipal::BExportarXlsxClasificacionClick() {
    guarded([this] {
        finishPendingEdits();
        const auto categoria = RBMasculina->isChecked()  ? exchange::Categoria::Masculina
                               : RBFemenina->isChecked() ? exchange::Categoria::Femenina
                                                         : exchange::Categoria::Todos;
        const std::string path = dataFolderFile("Clasificacion.xlsx");
        exchange::exportarLibroClasificacion(*DM, categoria, path);
        showMessage(ui::text("El archivo se ha guardado en\r\n") + qs(path));
    });
}

} // namespace pelagor
