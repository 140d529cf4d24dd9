// Takes pictures of the main window's pages over a small demo competition, for the README, and
// prints the start list and the judges' sheet to PDF files.
// Usage: pelagor_screenshots <output folder> [<folder for the PDF files>]; the PDF files go to
// the output folder when no other is given. Runs in an empty temporary working directory.
#include "app/Application.h"
#include "app/PrintJob.h"
#include "app/Startup.h"
#include "app/TPrincipal.h"
#include "data/TDM.h"
#include "dialogs/TfIntroResult.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

void demoData(pelagor::TDM& dm) {
    const char* athletes[][4] = {
        {"1", "Lucía Fernández", "F", "Orcas Madrid"},
        {"2", "Pablo Martín", "M", "CN Sirena"},
        {"3", "Marta Gómez", "F", "Apnea Norte"},
        {"4", "Javier Ruiz", "M", "Orcas Madrid"},
        {"5", "Elena Navarro", "F", "CN Sirena"},
        {"6", "Carlos Ortega", "M", "Apnea Norte"},
        {"7", "Ana Belén Torres", "F", "Delfines Vigo"},
        {"8", "Sergio Molina", "M", "Delfines Vigo"},
        {"9", "Irene Castro", "F", "Orcas Madrid"},
        {"10", "David Serrano", "M", "CN Sirena"},
    };
    const double din[] = {125, 150, 100, 175, 90, 140, 110, 160, 75, 130};
    const int sta[][2] = {{4, 30}, {5, 15}, {3, 45}, {6, 0},  {3, 10},
                          {5, 40}, {4, 5},  {6, 20}, {2, 50}, {4, 55}};
    dm.fdCon.exec(
        "insert into competiciones (Fecha, Nombre, Lugar) values ('2027-03-13', 'Open Indoor "
        "Madrid', "
        "'Piscina M-86'), ('2027-05-22', 'Copa Norte de Apnea', 'Piscina Municipal de Gijón')");
    dm.fdCon.exec(
        "insert into Tipos_Apneas select c.id, t.Codigo from competiciones c, tipos_pruebas t");
    for (int i = 0; i < 10; ++i) {
        const std::string n = athletes[i][0];
        dm.fdCon.exec("insert into participantes values (1, " + n + ", '" + athletes[i][1] +
                      "', '" + athletes[i][2] + "', 'FEDAS-" + std::to_string(2400 + i * 17) +
                      "', '" + athletes[i][3] + "')");
        dm.fdCon.exec("insert into marcas values (1, " + n + ", 'DIN', " + std::to_string(din[i]) +
                      ", 0, 0)");
        dm.fdCon.exec("insert into marcas values (1, " + n + ", 'STA', NULL, " +
                      std::to_string(sta[i][0]) + ", " + std::to_string(sta[i][1]) + ")");
    }
    dm.QCompeticiones.close();
    dm.QCompeticiones.open();
    // DIN starts at 9:00 in pairs with a pause every half hour, so that the start list shows
    // groups and a pause.
    std::ofstream("StartList.ini", std::ios::binary)
        << "[1-DIN]\r\nhoraInicio=9:00:00\r\ntiempoCalentamiento=0:45:00\r\n"
           "tiempoIntento1=0:10:00\r\ntiempoIntento2=0:08:00\r\nposicion=100\r\n"
           "pausaCada=0:30:00\r\nduracion=0:15:00\r\nsimultaneo=2\r\n";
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
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    ok = save(w, out, "competiciones.png") && ok;
    w->BCompTiposApnea->click();
    ok = save(w, out, "modalidades.png") && ok;
    w->BVolverGeneral->click();
    w->BCompPart->click();
    ok = save(w, out, "participantes.png") && ok;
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
    pelagor::DM->fdCon.exec(
        "update resultados set Resultado = 1, Unidades = Marca_anunciada - (id_part % 3) * 5,"
        " Penal = case when id_part = 4 then 2 else 0 end where Cod_apnea = 'DIN';"
        "update resultados set Resultado = 0, Unidades = 0, Observaciones = 'Síncope en "
        "superficie' where Cod_apnea = 'DIN' and id_part = 9;"
        "update resultados set Resultado = 1, Unidades = Tiempo + (id_part % 4) * 7 - 10"
        " where Cod_apnea = 'STA';"
        "update resultados set Resultado = -1, Unidades = null, Observaciones = 'No se presenta'"
        " where Cod_apnea = 'STA' and id_part = 5");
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
    ok = printToPdf(w->BImprimirClasificacion, pdfs, "hoja-clasificacion.pdf") && ok;
    w->RBTodos->click();
    w->BMenuInicial->click();
    w->BTiposPrueba->click();
    ok = save(w, out, "catalogo.png") && ok;
    w->BMenuInicial->click();
    w->BCompeticiones->click();
    w->GridCompeticiones->selectRow(0);
    w->BStartList->click();
    w->CBModalidadStartList->setCurrentIndex(
        w->CBModalidadStartList->findText(QStringLiteral("DIN")));
    ok = save(w, out, "startlist.png") && ok;
    ok = printToPdf(w->BImprimirSL, pdfs, "hoja-startlist.pdf") && ok;
    w->BCambiarStartList->click();
    ok = save(w, out, "startlist-parametros.png") && ok;
    // The judges' sheet of the timed discipline, whose announced column holds times.
    w->BVolverGeneral->click();
    w->CBModalidadStartList->setCurrentIndex(
        w->CBModalidadStartList->findText(QStringLiteral("STA")));
    ok = printToPdf(w->BImprimirJueces, pdfs, "hoja-jueces.pdf") && ok;
    pelagor::destroyApplicationObjects();
    return ok ? 0 : 1;
}
