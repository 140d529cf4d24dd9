// Takes pictures of the main window's pages over a small demo competition, for the README, and
// prints the start list and the judges' sheet to PDF files.
// Usage: pelagor_screenshots <output folder> [<folder for the PDF files>]; the PDF files go to
// the output folder when no other is given. Runs in an empty temporary working directory.
#include "app/Announcer.h"
#include "app/BackupsDialog.h"
#include "app/Application.h"
#include "app/PrintJob.h"
#include "app/Startup.h"
#include "app/TPrincipal.h"
#include "core/IniFile.h"
#include "data/TDM.h"
#include "demo/DemoData.h"
#include "dialogs/TfIntroResult.h"
#include "exchange/CsvExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

// The project's demo competition, small enough to read on a screenshot, and a second one for
// the list of competitions; with results, and the start-list timing of each discipline.
void demoData(pelagor::TDM& dm) {
    pelagor::demo::DemoOptions options;
    options.athletes = 14;
    options.results = true;
    options.everyDiscipline = true;
    options.name = "Open Indoor Madrid";
    const auto open = pelagor::demo::createDemoCompetition(dm, options);
    options.athletes = 6;
    options.results = false;
    options.everyDiscipline = false;
    options.name = "Copa Norte de Apnea";
    options.seed = 7;
    pelagor::demo::createDemoCompetition(dm, options);
    pelagor::IniFile ini("StartList.ini");
    pelagor::demo::addDemoStartListParams(ini, open);
    ini.save();
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
}

bool save(QWidget* w, const QString& folder, const char* name) {
    settle();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

// Prints a sheet with its button on the start-list page into an A4 PDF file, as the print
// dialog does when the user prints to a file.
bool printToPdf(QPushButton* button, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    QFile::remove(path);
    pelagor::setPrintDialogHandler([&path](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(path);
        return true;
    });
    button->click();
    settle();
    pelagor::setPrintDialogHandler({});
    const bool ok = QFileInfo(path).size() > 0;
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

// Gives penalty codes to the first OK results of DIN under AIDA through the dialog, as a judge
// does, and takes the grid and the dialog.
bool aidaResults(pelagor::TPrincipal& w, const QString& out) {
    auto& dm = *pelagor::DM;
    auto* dialog = pelagor::fIntroResult;
    const pelagor::db::Value competition = dm.currentCompetitionId();
    dm.setRuleSet(competition, "AIDA");
    w.CBModalidadResultados->setCurrentIndex(
        w.CBModalidadResultados->findText(QStringLiteral("DIN")));
    // Two deductions, a disqualification, and the first of them shown again.
    const std::vector<std::vector<std::pair<const char*, int>>> given{
        {{"SBPenal_START", 2}, {"SBPenal_TURN", 1}}, {{"CBPenal_DQSP", 1}}};
    std::vector<int> rows;
    for (int r = 0; r < dm.QResultados.recordCount() && rows.size() < given.size(); ++r) {
        dm.QResultados.setRecNo(r + 1);
        if (dm.QResultados.asString("Resultado") == "1") rows.push_back(r);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        w.GridResultados->selectRow(rows[i]);
        w.bResultadoEditar->click();
        settle();
        for (const auto& [name, count] : given[i]) {
            if (auto* box = dialog->findChild<QSpinBox*>(QString::fromLatin1(name)))
                box->setValue(count);
            if (auto* check = dialog->findChild<QCheckBox*>(QString::fromLatin1(name)))
                check->setChecked(count > 0);
        }
        dialog->BOK->click();
        settle();
    }
    w.BcalcularResultados->click();
    w.GridResultados->selectRow(rows.empty() ? 0 : rows.front());
    bool ok = save(&w, out, "resultados-din-aida.png");
    w.bResultadoEditar->click();
    ok = save(dialog, out, "resultado-dialogo-aida.png") && ok;
    dialog->BcancelarClick();
    dm.setRuleSet(competition, "Pelagor");
    w.BcalcularResultados->click();
    return ok && rows.size() == given.size();
}

} // namespace

int main(int argc, char** argv) {
    pelagor::Application app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: pelagor_screenshots <output folder> [<folder for the PDF files>]\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    const QString pdfs = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : out;
    QDir().mkpath(pdfs);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    if (!pelagor::createApplicationObjects()) return 1;
    auto* w = pelagor::Principal;
    demoData(*pelagor::DM);
    bool ok = save(w, out, "menu.png");
    // The menu page while publishing on the local network, with the address and its QR code.
    qputenv("PELAGOR_PUBLICAR_DIRECCION", QByteArrayLiteral("127.0.0.1"));
    w->SEPuertoPublicar->setValue(18080);
    if (w->publicar(18080)) {
        ok = save(w, out, "menu-publicando.png") && ok;
        w->CBPublicar->click();
    }
    qunsetenv("PELAGOR_PUBLICAR_DIRECCION");
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    ok = save(w, out, "competiciones.png") && ok;
    w->BCompTiposApnea->click();
    ok = save(w, out, "modalidades.png") && ok;
    w->BVolverGeneral->click();
    w->BCompPart->click();
    ok = save(w, out, "participantes.png") && ok;
    // The import of an entry list into the second competition, before importing it.
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(1);
    w->BImportarParticipantes->click();
    w->EArchivoImportar->setText(QStringLiteral(PELAGOR_EXAMPLES_DIR "/inscripciones.csv"));
    w->BCargarArchivo->click();
    ok = save(w, out, "importar.png") && ok;
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    w->BCompPart->click();
    w->BPartMarcasAnunciadas->click();
    w->CBModalidadMarcas->setCurrentIndex(w->CBModalidadMarcas->findText(QStringLiteral("DIN")));
    ok = save(w, out, "marcas-din.png") && ok;
    w->CBModalidadMarcas->setCurrentIndex(w->CBModalidadMarcas->findText(QStringLiteral("STA")));
    ok = save(w, out, "marcas-sta.png") && ok;
    // Results: the judges' findings of the day, then the points.
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    w->BResultados->click();
    w->CBModalidadResultados->setCurrentIndex(
        w->CBModalidadResultados->findText(QStringLiteral("DIN")));
    w->BcalcularResultados->click();
    ok = save(w, out, "resultados-din.png") && ok;
    w->CBModalidadResultados->setCurrentIndex(
        w->CBModalidadResultados->findText(QStringLiteral("STA")));
    w->BcalcularResultados->click();
    ok = save(w, out, "resultados-sta.png") && ok;
    w->GridResultados->selectRow(2);
    w->bResultadoEditar->click();
    ok = save(pelagor::fIntroResult, out, "resultado-dialogo.png") && ok;
    pelagor::fIntroResult->BcancelarClick();
    // The classification of the women in DIN, and its file.
    w->BVolverGeneral->click();
    w->BClasificaciones->click();
    w->CBClasificacionModalidad->setCurrentIndex(
        w->CBClasificacionModalidad->findText(QStringLiteral("DIN")));
    w->RBFemenina->click();
    ok = save(w, out, "clasificacion-femenina.png") && ok;
    // The files of the README's samples, beside the PDFs.
    pelagor::exchange::exportarClasificacion(*pelagor::DM, pelagor::exchange::Categoria::Femenina,
                                             {});
    ok = printToPdf(w->BImprimirClasificacion, pdfs, "hoja-clasificacion.pdf") && ok;
    w->RBTodos->click();
    // The overall and club rankings of the competition.
    w->BRankings->click();
    w->CBTipoRanking->setCurrentIndex(0);
    ok = save(w, out, "rankings-general.png") && ok;
    w->CBTipoRanking->setCurrentIndex(1);
    ok = save(w, out, "rankings-clubes.png") && ok;
    w->CBTipoRanking->setCurrentIndex(0);
    w->BVolverGeneral->click();
    w->BMenuInicial->click();
    w->BTiposPrueba->click();
    ok = save(w, out, "catalogo.png") && ok;
    // The backups: the start's one and one taken by hand.
    w->BMenuInicial->click();
    w->BCopiasSeguridad->click();
    if (auto* copias = w->findChild<pelagor::TfCopias*>(QStringLiteral("TfCopias"))) {
        copias->BCopiarAhora->click();
        ok = save(copias, out, "copias.png") && ok;
        copias->close();
    }
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    w->BStartList->click();
    w->CBModalidadStartList->setCurrentIndex(
        w->CBModalidadStartList->findText(QStringLiteral("DIN")));
    ok = save(w, out, "startlist.png") && ok;
    // The announcer's screen two minutes and a half before the second group's top.
    pelagor::setClockSource([] {
        return QDateTime(QDate(2027, 3, 13), QTime(13, 33, 29));
    });
    w->BPantallaLlamadas->click();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* screen = qobject_cast<pelagor::TPantallaLlamadas*>(top)) {
            screen->resize(1024, 640);
            ok = save(screen, out, "llamadas.png") && ok;
            screen->close();
        }
    pelagor::setClockSource({});
    pelagor::exchange::exportarStartList(w->LStartListModalExt->text().toStdString(), "DIN",
                                         w->startListTableRows(), {});
    pelagor::exchange::exportarHorario(*pelagor::DM, {});
    for (const QString& file : QDir().entryList({QStringLiteral("*.csv")}))
        QFile::copy(file, QDir(pdfs).filePath(file));
    ok = printToPdf(w->BImprimirSL, pdfs, "hoja-startlist.pdf") && ok;
    w->BCambiarStartList->click();
    ok = save(w, out, "startlist-parametros.png") && ok;
    // The judges' sheet of the timed discipline, whose announced column holds times.
    w->BVolverGeneral->click();
    w->CBModalidadStartList->setCurrentIndex(
        w->CBModalidadStartList->findText(QStringLiteral("STA")));
    ok = printToPdf(w->BImprimirJueces, pdfs, "hoja-jueces.pdf") && ok;
    // Last, as it changes results: the dynamic under AIDA, the judges' penalty codes in the
    // dialog, and the cards and codes in the grid.
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    w->BResultados->click();
    ok = aidaResults(*w, out) && ok;
    pelagor::destroyApplicationObjects();
    return ok ? 0 : 1;
}
