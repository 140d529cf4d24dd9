// The rankings page and the age categories in the window: the podium sheet and the diplomas to
// PDF read back, the category filter of the classification page, the categories edited with
// bad input, and a year of birth typed on the participants page.
#include "ToolRunner.h"
#include "WindowFixture.h"

#include "app/PrintJob.h"
#include "core/Regional.h"
#include "core/Text.h"
#include "exchange/Workbook.h"

#include <QComboBox>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelagor {
namespace {

using test::WindowFixture;

using test::runTool;

// "Copa Norte" in Madrid on 4 May 2026, with DIN and STA: five women and two men with years of
// birth and clubs, and their results with points.
class RankingsPage : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        setRegional(RegionalSettings{});
        setPrintDialogHandler([this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setOutputFileName(mPdf);
            return true;
        });
        exec("insert into competiciones (Nombre, Fecha, Lugar) values ('Copa Norte', "
             "'2026-05-04', 'Madrid');"
             "insert into Tipos_Apneas values (1, 'DIN'), (1, 'STA');"
             "insert into participantes values (1, 1, 'Ana Ruiz', 'F', '', 'Orcas'), "
             "(1, 2, 'Bea Soto', 'F', '', 'Delfines'), (1, 3, 'Carla Gil', 'F', '', 'Orcas'), "
             "(1, 4, 'Dora Paz', 'F', '', 'Delfines'), (1, 5, 'Eva Luna', 'F', '', ''), "
             "(1, 6, 'Fede Mar', 'M', '', 'Orcas'), (1, 7, 'Gus Rey', 'M', '', 'Delfines');"
             "insert into resultados (id_comp, Cod_apnea, id_part, Unidades, Puntos) values "
             "(1, 'DIN', 1, 150, 150), (1, 'DIN', 2, 175, 175), (1, 'DIN', 3, 125, 125), "
             "(1, 'DIN', 4, 100, 100), (1, 'DIN', 5, 50, 50), (1, 'DIN', 6, 200, 200), "
             "(1, 'DIN', 7, 190, 190), (1, 'STA', 1, 300, 60), (1, 'STA', 3, 360, 72), "
             "(1, 'STA', 6, 240, 48)");
        DM->prepararDatosParticipante();
        exec("insert into datos_participante values (1, 1, 2010, 'ESP'), (1, 2, 1990, 'ESP'), "
             "(1, 3, 2011, 'POR'), (1, 4, 1980, 'ESP'), (1, 5, 2012, 'ESP'), "
             "(1, 6, 1995, 'ESP'), (1, 7, 1970, 'FRA')");
        reloadCompetitions();
        click("BCompeticiones");
        selectRow("GridCompeticiones", 0);
    }
    void TearDown() override {
        setPrintDialogHandler({});
        WindowFixture::TearDown();
    }
    void choose(const char* combo, const char* text) {
        auto* c = find<QComboBox>(combo);
        const int i = c->findText(QString::fromUtf8(text));
        ASSERT_GE(i, 0) << combo << " " << text;
        c->setCurrentIndex(i);
        QApplication::processEvents();
    }
    QString pdfText() const {
        return runTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), mPdf, QStringLiteral("-")});
    }
    QString pdfInfo() const { return runTool(QStringLiteral("pdfinfo"), {mPdf}); }
    std::vector<std::string> gridColumn(const char* grid, int column) {
        std::vector<std::string> out;
        auto* g = find<QTableWidget>(grid);
        for (int r = 0; r < g->rowCount(); ++r)
            out.push_back(g->item(r, column) ? g->item(r, column)->text().toStdString() : "");
        return out;
    }
    QString mPdf = QString::fromStdString((dir.path() / "hoja.pdf").string());
};

TEST_F(RankingsPage, PodiumSheetAndThreeDiplomasGoToPdf) {
    click("BClasificaciones");
    click("BRankings");
    EXPECT_EQ(page(), QStringLiteral("TIRankings"));
    // The overall ranking first: points per discipline, a missing one empty and counted 0.
    EXPECT_EQ(gridColumn("GridRanking", 1),
              (std::vector<std::string>{"Fede Mar", "Ana Ruiz", "Carla Gil", "Gus Rey", "Bea Soto",
                                        "Dora Paz", "Eva Luna"}));
    EXPECT_EQ(gridColumn("GridRanking", 5)[0], "248");
    EXPECT_EQ(gridColumn("GridRanking", 4)[4], "");

    choose("CBTipoRanking", "Podio");
    choose("CBSexoRanking", "Femenina");
    click("BImprimirRanking");
    const QString podium = pdfText();
    for (const char* expected : {"PODIO", "Copa Norte", "Bea Soto", "Ana Ruiz", "Carla Gil",
                                 "175,00", "06:00", "Femenina"})
        EXPECT_TRUE(podium.contains(QString::fromUtf8(expected)))
            << expected << podium.toStdString();
    EXPECT_FALSE(podium.contains(QStringLiteral("Dora Paz"))); // fourth in DIN
    EXPECT_TRUE(pdfInfo().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));

    // Junior women in DIN: three diplomas, in landscape.
    choose("CBCategoriaRanking", "Junior");
    choose("CBModalidadRanking", "DIN");
    std::filesystem::remove(mPdf.toStdString());
    click("BImprimirDiplomas");
    const QString info = pdfInfo();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))))
        << info.toStdString();
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
    ASSERT_TRUE(size.hasMatch());
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()); // landscape
    const QString diplomas = pdfText();
    for (const char* expected : {"DIPLOMA", "Ana Ruiz", "Carla Gil", "Eva Luna", "1.er puesto",
                                 "2.º puesto", "3.er puesto", "Marca: 150,00", "Marca: 50,00",
                                 "Madrid, 04/05/2026", "Femenina - Junior", "Dinámica"})
        EXPECT_TRUE(diplomas.contains(QString::fromUtf8(expected))) << expected;
    // For the README: the first diploma as a picture, when asked for.
    const QString png = QString::fromStdString((dir.path() / "diploma").string());
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
             QStringLiteral("-singlefile"), mPdf, png});
    EXPECT_TRUE(std::filesystem::exists(png.toStdString() + ".png"));
    if (const char* keep = std::getenv("PELAGOR_DIPLOMA_PNG"))
        std::filesystem::copy_file(png.toStdString() + ".png", keep,
                                   std::filesystem::copy_options::overwrite_existing);

    // The club ranking: the best 2 of each club, the athletes counted listed under it.
    choose("CBCategoriaRanking", "Todas");
    choose("CBSexoRanking", "Todos");
    choose("CBModalidadRanking", "Todas");
    choose("CBTipoRanking", "Clubes");
    find<QSpinBox>("SEMejoresClub")->setValue(2);
    QApplication::processEvents();
    EXPECT_EQ(gridColumn("GridRanking", 1),
              (std::vector<std::string>{"Orcas", "    Fede Mar", "    Ana Ruiz", "Delfines",
                                        "    Gus Rey", "    Bea Soto"}));
    EXPECT_EQ(gridColumn("GridRanking", 2)[0], "458");
    click("BExportarRanking");
    std::ifstream csv(dataFolderFile("Ranking_Clubes.csv"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(csv), {}};
    EXPECT_NE(bytes.find("1;Orcas;458;248\r\n;Fede Mar;248;\r\n"), std::string::npos) << bytes;
    click("BVolverGeneral");
    EXPECT_EQ(page(), QStringLiteral("TIClasificacion"));
}

TEST_F(RankingsPage, UnderARuleSetWithoutPointsThereIsNoOverallRankingAndThePageSaysWhy) {
    DM->setRuleSet(db::Value{std::int64_t{1}}, "CMAS");
    click("BClasificaciones");
    click("BRankings");
    EXPECT_EQ(find<QTableWidget>("GridRanking")->rowCount(), 0);
    auto* note = find<QLabel>("LAvisoRanking");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("El reglamento CMAS clasifica por la marca")));
    // The clubs of one discipline and the podium stay.
    choose("CBTipoRanking", "Clubes");
    choose("CBModalidadRanking", "DIN");
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(gridColumn("GridRanking", 1)[0], "Orcas");
    choose("CBTipoRanking", "Podio");
    EXPECT_GT(find<QTableWidget>("GridRanking")->rowCount(), 0);
}

TEST_F(RankingsPage, TheClassificationCountsPositionsWithinTheAgeCategoryShown) {
    click("BClasificaciones");
    click("BExportarClasificacion");
    const std::string file = dataFolderFile("Clas_Dinámica_con_aletas.csv");
    auto read = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    const std::string before = read();
    const std::vector<std::string> all = columnTexts("GridClasificaciones", 1);

    choose("CBCategoriaClasificacion", "Junior");
    find<QRadioButton>("RBFemenina")->click();
    QApplication::processEvents();
    EXPECT_EQ(columnTexts("GridClasificaciones", 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(columnTexts("GridClasificaciones", 1),
              (std::vector<std::string>{"Ana Ruiz", "Carla Gil", "Eva Luna"}));
    // The workbook too: each discipline's sheet within the category, numbered within it.
    click("BExportarXlsxClasificacion");
    const exchange::Workbook book = exchange::readSpreadsheet(dataFolderFile("Clasificacion.xlsx"));
    ASSERT_EQ(book.sheets.size(), 2u);
    ASSERT_EQ(book.sheets[0].rows.size(), 4u); // DIN: the header and three juniors
    EXPECT_EQ(book.sheets[0].rows[1][1].text, "Ana Ruiz");
    EXPECT_EQ(book.sheets[0].rows[3][1].text, "Eva Luna");
    EXPECT_EQ(book.sheets[0].rows[3][0].number, 3);
    click("BExportarClasificacion");
    EXPECT_NE(read().find("Dinámica con aletas - Femenina - Junior\r\n"
                          "Posición;Nombre;Equipo;Marca;Puntos\r\n1;Ana Ruiz;Orcas;"),
              std::string::npos);

    // "Todas" and "Todos" give the classification, its file and its sheet exactly as before.
    choose("CBCategoriaClasificacion", "Todas");
    find<QRadioButton>("RBTodos")->click();
    QApplication::processEvents();
    EXPECT_EQ(columnTexts("GridClasificaciones", 1), all);
    click("BExportarClasificacion");
    EXPECT_EQ(read(), before);
    EXPECT_EQ(DM->qClasificacion.filter(), "sexo like '%'");
}

TEST_F(RankingsPage, ACategoryThatNoLongerExistsGivesBackEveryAgeNotAnEmptyPage) {
    click("BClasificaciones");
    choose("CBCategoriaClasificacion", "Junior");
    find<QRadioButton>("RBFemenina")->click();
    QApplication::processEvents();
    ASSERT_EQ(rows("GridClasificaciones"), 3);
    // Junior renamed: the classification shows the women of every age again.
    click("BRankings");
    find<QTableWidget>("GridCategorias")->item(0, 0)->setText(QStringLiteral("Juvenil"));
    click("BGuardarCategorias");
    EXPECT_EQ(find<QComboBox>("CBCategoriaClasificacion")->currentText(), QStringLiteral("Todas"));
    click("BVolverGeneral");
    EXPECT_EQ(
        columnTexts("GridClasificaciones", 1),
        (std::vector<std::string>{"Bea Soto", "Ana Ruiz", "Carla Gil", "Dora Paz", "Eva Luna"}));
}

TEST_F(RankingsPage, BadCategoriesAndYearsAreToldInSpanishAndNothingIsLost) {
    click("BClasificaciones");
    click("BRankings");
    auto* grid = find<QTableWidget>("GridCategorias");
    ASSERT_EQ(grid->rowCount(), 3); // the defaults
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("2009"));
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("Master"));
    struct Case {
        const char* from;
        const char* to;
        const char* said;
    } cases[] = {{"2015", "2010", "rango al revés"},
                 {"2030", "2040", "rango vacío"},
                 {"dos mil", "2010", "«dos mil» no es un año"}};
    for (const Case& c : cases) {
        boxes.texts.clear();
        grid->item(0, 2)->setText(QString::fromUtf8(c.from));
        grid->item(0, 3)->setText(QString::fromUtf8(c.to));
        click("BGuardarCategorias");
        ASSERT_EQ(boxes.texts.size(), 1u) << c.said;
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8(c.said)))
            << boxes.texts[0].toStdString();
        EXPECT_EQ(sql("select count(*) from sqlite_master where name = 'categorias'"), "0");
        // What was typed is still there to be mended.
        EXPECT_EQ(grid->item(0, 2)->text(), QString::fromUtf8(c.from));
    }
    // Overlapping categories are saved, and said plainly.
    boxes.texts.clear();
    grid->item(0, 2)->setText(QStringLiteral("2000"));
    grid->item(0, 3)->setText(QStringLiteral("2026"));
    click("BGuardarCategorias");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QString::fromUtf8("«Junior» y «Senior» se solapan")))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(sql("select desde from categorias where nombre = 'Junior'"), "2000");

    // A year of birth typed on the participants page: one in the future is refused.
    click("BVolverGeneral");
    click("BVolverGeneral");
    click("BCompPart");
    const int year = 5; // the column after the Parts' five
    EXPECT_EQ(header("GridParticipantes", year), QStringLiteral("Año nac."));
    EXPECT_EQ(cell("GridParticipantes", 0, year), QStringLiteral("2010"));
    boxes.texts.clear();
    type("GridParticipantes", 0, year, QStringLiteral("2999"));
    navClick("NavParticipantes", "nbPost");
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_TRUE(boxes.texts.back().contains(QStringLiteral("en el futuro")))
        << boxes.texts.back().toStdString();
    EXPECT_EQ(sql("select nacimiento from datos_participante where id_part = 1"), "2010");
    EXPECT_EQ(cell("GridParticipantes", 0, year), QStringLiteral("2999"));
    type("GridParticipantes", 0, year, QStringLiteral("2009"));
    navClick("NavParticipantes", "nbPost");
    EXPECT_EQ(sql("select nacimiento from datos_participante where id_part = 1"), "2009");
}

} // namespace
} // namespace pelagor
