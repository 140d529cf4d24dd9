// The main window: the header with the title and the back and home buttons, the ten pages of
// the program, and the handlers that move between them. Each page is built, bound and handled
// in a file of its own under pages/.
#pragma once

#include "core/StartListCalc.h"
#include "data/Rankings.h"
#include "printing/ImpresionRankings.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QRadioButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimeEdit;
class QVBoxLayout;
class QToolButton;

namespace pelagor {

class GridBinding;
class Navigator;
class TDM;
struct GridColumn;
struct GridOptions;
namespace db {
class Dataset;
}
namespace live {
class LivePublisher;
}
namespace printing {
struct StartListSheet;
struct ClassificationSheet;
} // namespace printing

class TPrincipal : public QWidget {
    Q_OBJECT
public:
    explicit TPrincipal(QWidget* parent = nullptr);
    ~TPrincipal() override;

    // Binds the grids and navigators of the pages to the data module's datasets.
    void bindData(TDM& dm);

    // Header
    QFrame* HeaderToolBar = nullptr;
    QToolButton* BVolverGeneral = nullptr;
    QLabel* ToolBarLabel = nullptr;
    QToolButton* BMenuInicial = nullptr;
    QTabWidget* TabControl1 = nullptr;
    QFrame* ToolBarPrincipalBase = nullptr;
    QLabel* LAutor = nullptr;

    // Pages, in their fixed order
    QWidget* TIMenu = nullptr;
    QWidget* TIListadoPruebas = nullptr;
    QWidget* TICompeticiones = nullptr;
    QWidget* TITiposApnea = nullptr;
    QWidget* TIParticipantes = nullptr;
    QWidget* TIMarcas = nullptr;
    QWidget* TIStartList = nullptr;
    QWidget* TIResultados = nullptr;
    QWidget* TIClasificacion = nullptr;
    QWidget* TIValoresStartList = nullptr;
    QWidget* TIImportar = nullptr;
    QWidget* TIRankings = nullptr;

    // Menu page
    QPushButton* BTiposPrueba = nullptr;
    QPushButton* BCompeticiones = nullptr;
    QPushButton* BTerminar = nullptr;
    QPushButton* BCopiasSeguridad = nullptr;
    // Publishing on the local network, in its own group at the end of the menu page: off at
    // every start; the port, the address and its QR code while publishing, and the poster.
    QGroupBox* GBPublicar = nullptr;
    QCheckBox* CBPublicar = nullptr;
    QSpinBox* SEPuertoPublicar = nullptr;
    QLabel* LDireccionPublicar = nullptr;
    QLabel* LQRPublicar = nullptr;
    QPushButton* BImprimirCartel = nullptr;
    // Starts publishing at `port` (the switch on); a port that cannot be used is said in a
    // Spanish message and the switch stays off. Returns whether the pages are published.
    bool publicar(int port);
    // The same for `pelagor --publish PORT`: the port's text is checked first.
    bool publicarDesdeLineaDeOrdenes(const std::string& portText);
    // While publishing: the pages' server and the snapshot behind it; empty otherwise.
    live::LivePublisher* publicador() const { return mPublisher.get(); }

    // Discipline catalogue
    Navigator* NavModalidades = nullptr;
    QTableView* GridTiposPruebas = nullptr;

    // Competitions
    QFrame* ToolBarCompeticiones = nullptr;
    QFrame* ToolBarMenuCompIzquierda = nullptr;
    QFrame* ToolBarMenuCompDerecha = nullptr;
    QPushButton* BCompTiposApnea = nullptr;
    QPushButton* BCompPart = nullptr;
    QPushButton* BStartList = nullptr;
    QPushButton* BResultados = nullptr;
    QPushButton* BClasificaciones = nullptr;
    // Opens "Importar participantes" for the selected competition.
    QPushButton* BImportarParticipantes = nullptr;
    Navigator* NavCompet = nullptr;
    QLabel* LReglamento = nullptr;
    // The rule set the selected competition is scored by; a choice is stored at once.
    QComboBox* CBReglamento = nullptr;
    QPushButton* BExportarCompeticion = nullptr;
    QPushButton* BImportarCompeticion = nullptr;
    QTableView* GridCompeticiones = nullptr;

    // Disciplines of a competition
    Navigator* NavTiposApnea = nullptr;
    QTableView* GridPruebas = nullptr;

    // Participants
    QFrame* ToolBarParticipantes = nullptr;
    QPushButton* BPartMarcasAnunciadas = nullptr;
    Navigator* NavParticipantes = nullptr;
    QTableView* GridParticipantes = nullptr;

    // Announced performances
    QFrame* ToolBarMarcas = nullptr;
    QLabel* LJornadaMarcas = nullptr;
    QComboBox* CBModalidadMarcas = nullptr;
    QLabel* LMarcasModalExt = nullptr;
    Navigator* BNavMarcas = nullptr;
    QTableView* GridMarcas = nullptr;

    // Results
    QFrame* TBResultados = nullptr;
    QLabel* LResultadosModal = nullptr;
    QComboBox* CBModalidadResultados = nullptr;
    QLabel* LResultadosModalExt = nullptr;
    Navigator* BNResultados = nullptr;
    QTableView* GridResultados = nullptr;
    QFrame* TBResultadosBase = nullptr;
    QGroupBox* GBOrdenarResultado = nullptr;
    QRadioButton* RBOrdenStartList = nullptr;
    QRadioButton* RBOrdenResultado = nullptr;
    QPushButton* bResultadoEditar = nullptr;
    QPushButton* BcalcularResultados = nullptr;
    // The history of the selected result: every change with its time, old and new value.
    QPushButton* BHistorialResultado = nullptr;
    // Workbooks (XLSX) of the competition, one sheet per discipline, in the data folder.
    QPushButton* BExportarXlsxResultados = nullptr;
    QPushButton* BExportarXlsxStartList = nullptr;
    QPushButton* BExportarXlsxClasificacion = nullptr;
    // The announcer's screen for the discipline shown on the start-list page, and the delay of
    // its tops when there is one.
    QPushButton* BPantallaLlamadas = nullptr;
    QLabel* LRetrasoStartList = nullptr;

    // Import of an entry list
    QLineEdit* EArchivoImportar = nullptr;
    QToolButton* BElegirArchivoImportar = nullptr;
    QPushButton* BCargarArchivo = nullptr;
    QComboBox* CBHojaImportar = nullptr;
    // The first rows of the sheet under a row of choices: which field each column gives.
    QTableWidget* GridImportar = nullptr;
    QLabel* LResumenImportar = nullptr;
    // The lines that will not be imported, with their reasons, and the notes on the columns.
    QListWidget* ListImportar = nullptr;
    QRadioButton* RBActualizarImportar = nullptr;
    QRadioButton* RBReemplazar = nullptr;
    QPushButton* BImportar = nullptr;

    // Classification
    QFrame* ToolBarClasificacionTop = nullptr;
    QLabel* LTipoApnea = nullptr;
    QComboBox* CBClasificacionModalidad = nullptr;
    QLabel* LClasificacionModalExt = nullptr;
    QTableView* GridClasificaciones = nullptr;
    QFrame* ToolBarClasificacionBottom = nullptr;
    QGroupBox* GBSexo = nullptr;
    QRadioButton* RBTodos = nullptr;
    QRadioButton* RBMasculina = nullptr;
    QRadioButton* RBFemenina = nullptr;
    QPushButton* BImprimirClasificacion = nullptr;
    QPushButton* BVistaPreviaClasificacion = nullptr;
    QPushButton* BExportarClasificacion = nullptr;

    // Age categories and rankings (RankingsPage.cpp)
    QLabel* LCategoriaClasificacion = nullptr;
    QComboBox* CBCategoriaClasificacion = nullptr;
    QPushButton* BRankings = nullptr;
    QFrame* ToolBarRankingsTop = nullptr;
    QComboBox* CBTipoRanking = nullptr;
    QComboBox* CBModalidadRanking = nullptr;
    QLabel* LMejoresClub = nullptr;
    QSpinBox* SEMejoresClub = nullptr;
    QComboBox* CBSexoRanking = nullptr;
    QComboBox* CBCategoriaRanking = nullptr;
    QLabel* LAvisoRanking = nullptr;
    QTableWidget* GridRanking = nullptr;
    QGroupBox* GBCategorias = nullptr;
    QTableWidget* GridCategorias = nullptr;
    QPushButton* BAnadirCategoria = nullptr;
    QPushButton* BQuitarCategoria = nullptr;
    QPushButton* BCategoriasPorDefecto = nullptr;
    QPushButton* BGuardarCategorias = nullptr;
    QFrame* ToolBarRankingsBottom = nullptr;
    QPushButton* BVistaPreviaRanking = nullptr;
    QPushButton* BImprimirRanking = nullptr;
    QPushButton* BExportarRanking = nullptr;
    QPushButton* BExportarXlsxRanking = nullptr;
    QPushButton* BVistaPreviaDiplomas = nullptr;
    QPushButton* BImprimirDiplomas = nullptr;

    // Start list
    QFrame* ToolBarStartList = nullptr;
    QLabel* LStartListModal = nullptr;
    QComboBox* CBModalidadStartList = nullptr;
    QLabel* LStartListModalExt = nullptr;
    QTableWidget* StrGridStartList = nullptr;
    QFrame* ToolBarStartListBase = nullptr;
    QPushButton* BCambiarStartList = nullptr;
    QPushButton* BImprimirSL = nullptr;
    QPushButton* BImprimirJueces = nullptr;
    QPushButton* BVistaPreviaSL = nullptr;
    QPushButton* BVistaPreviaJueces = nullptr;
    QPushButton* BExportCSV = nullptr;
    QPushButton* BExportarHorario = nullptr;

    // Start-list parameters: the values in force for the discipline shown
    QTimeEdit* TEHoraPrimerIntento = nullptr;
    QTimeEdit* TETiempoCalentamiento2 = nullptr;
    QTimeEdit* TETiempoPorIntento = nullptr;
    QTimeEdit* TETiempoPorIntento2 = nullptr;
    QSpinBox* NBAPartirDe = nullptr;
    QSpinBox* NBSimultaneo2 = nullptr;
    QTimeEdit* TEPausaCada = nullptr;
    QTimeEdit* TEDuracionPausa = nullptr;
    QPushButton* BAply = nullptr;
    // Section of StartList.ini whose values were last loaded onto the parameter page; empty
    // until the first load.
    std::string seccionParametros;
    // The values of that section as the page showed them when they were read: a save writes
    // only what the user changed since, so that another copy's change is never put back.
    StartListParams mStartListRead;

    // Start-list operations, called from the handlers (errors go to the caller).
    void cargarParametrosStartList();
    void guardarParametrosStartList();
    void calcularStartList();
    // The cell texts of the start-list table, row by row.
    std::vector<StartListRow> startListTableRows() const;
    // What the start list and the judges' sheet print: the competition, the selected discipline
    // and the table as shown. Throws when no discipline is selected.
    printing::StartListSheet startListSheet() const;

public Q_SLOTS:
    void FormCreate();
    void BMenuInicialClick();
    void BTiposPruebaClick();
    void BCompeticionesClick();
    void BTerminarClick();
    void CBPublicarClick();
    void BImprimirCartelClick();
    void TabControl1Change();
    void BVolverGeneralClick();
    void BCompTiposApneaClick();
    void CBReglamentoChange();
    void BHistorialResultadoClick();
    void BParticipantesClick();
    void BImportarParticipantesClick();
    void BCopiasSeguridadClick();
    void BExportarCompeticionClick();
    void BImportarCompeticionClick();
    void BElegirArchivoImportarClick();
    void BCargarArchivoClick();
    void BImportarClick();
    void BPartMarcasAnunciadasClick();
    void CBModalidadMarcasChange();
    void BResultadosClick();
    void CBModalidadResultadosChange();
    void BcalcularResultadosClick();
    void RBOrdenStartListChange();
    void RBOrdenResultadoChange();
    void bResultadoEditarClick();
    void BClasificacionesClick();
    void CBClasificacionModalidadChange();
    void RBTodosChange();
    void BImprimirClasificacionClick();
    void BVistaPreviaClasificacionClick();
    void BExportarClasificacionClick();
    void BStartListClick();
    void CBModalidadStartListChange();
    void StrGridStartListApplyStyleLookup();
    void BCambiarStartListClick();
    void BActualizaTiemposClick();
    void BImprimirSLClick();
    void BImprimirJuecesClick();
    void BVistaPreviaSLClick();
    void BVistaPreviaJuecesClick();
    void BExportCSVClick();
    void BExportarHorarioClick();
    void BExportarXlsxStartListClick();
    void BPantallaLlamadasClick();
    void BExportarXlsxResultadosClick();
    void BExportarXlsxClasificacionClick();
    void CBCategoriaClasificacionChange();
    void BRankingsClick();
    void CBTipoRankingChange();
    void BVistaPreviaRankingClick();
    void BImprimirRankingClick();
    void BExportarRankingClick();
    void BExportarXlsxRankingClick();
    void BVistaPreviaDiplomasClick();
    void BImprimirDiplomasClick();
    void BAnadirCategoriaClick();
    void BQuitarCategoriaClick();
    void BCategoriasPorDefectoClick();
    void BGuardarCategoriasClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildHeader();
    QWidget* addPage(const char* name, const char* caption);
    void buildMenuPage();
    void buildPublishPanel(QVBoxLayout* layout);
    void showPublishing();
    // Made at the first publishing (the data module exists by then); shared_ptr so that the
    // window's header needs no definition of it.
    std::shared_ptr<live::LivePublisher> mPublisher;
    void buildCataloguePage();
    void buildCompetitionsPage();
    void buildDisciplinesPage();
    void buildParticipantsPage();
    void buildAnnouncementsPage();
    void buildResultsPage();
    void buildClassificationPage();
    void buildStartListPage();
    void buildStartListParamsPage();
    void buildImportPage();
    void buildRankingsPage();
    // The ranking the rankings page shows, as its grid, sheet and files have it.
    struct RankingShown;
    RankingShown rankingShown() const;
    // The diplomas of the first three of what the rankings page shows.
    std::vector<printing::Diploma> diplomasShown() const;
    // Fills a category selector with "Todas" and the competition's categories, keeping the
    // choice by name; the age category a selector stands on (none for "Todas").
    void fillCategorySelector(QComboBox* selector);
    std::optional<Category> categoryChosen(const QComboBox* selector) const;
    // Puts the data module's classification on the age category the classification page's
    // selector shows, and its filter with it.
    void applyClassificationCategory();
    void showCategories(const std::vector<Category>& categories);
    // The import page's sheet read again with its found columns, and its plan.
    void showImportSheet();
    void planImportShown();
    struct ImportState;
    std::unique_ptr<ImportState> mImport;
    void bindCataloguePage(TDM& dm);
    void bindCompetitionsPage(TDM& dm);
    // Shows the selected competition's rule set in CBReglamento.
    void showRuleSet();
    void bindDisciplinesPage(TDM& dm);
    void bindParticipantsPage(TDM& dm);
    void bindAnnouncementsPage(TDM& dm);
    void bindResultsPage(TDM& dm);
    void bindClassificationPage(TDM& dm);
    // The category the classification page shows: "Todos", "Masculina" or "Femenina".
    QString categoriaClasificacion() const;
    // What the classification sheet prints: the rows as the page shows them.
    printing::ClassificationSheet classificationSheet() const;

    // Binds a page's grid and navigator to a dataset; `deleteQuestion` is asked before a delete.
    GridBinding* bindGrid(QTableView* view, Navigator* navigator, db::Dataset& dataset,
                          std::vector<GridColumn> columns, const GridOptions& options,
                          std::function<QString()> deleteQuestion);

    void setTitle(const QString& title);
    // The current competition's name, a line break and the page word.
    QString competitionTitle(const char* word) const;
    void showPage(QWidget* page);
    // Writes open cell editors into their datasets and saves pending edits (an untouched new
    // row is dropped), before a handler moves to another page or reopens datasets.
    void finishPendingEdits();
    void applyMarcasDiscipline(const QString& code);
    // Fills a discipline selector with the current competition's codes in code order, quietly
    // (its change handler is not run), selects the first and puts QTiposApnea back on its first
    // row. Returns how many codes there are.
    int fillDisciplineSelector(QComboBox* selector);

    std::vector<GridBinding*> mGrids;
    GridBinding* mGridMarcas = nullptr;
    QString mMarcasCode; // the discipline the announced performances page shows

    StartListParams startListParamsFromPage() const;
    void showStartListParams(const StartListParams& params);
    void fillStartListTable(const StartListTable& table);
    // The table last shown, with each row's top to the millisecond, for the announcer's screen.
    StartListTable mStartListShown;
    void showStartListDelay();
    QString mStartListCode; // the discipline the start-list page shows
};

// The program's one main window, from start to end.
extern TPrincipal* Principal;

} // namespace pelagor
