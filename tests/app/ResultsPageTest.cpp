// The results page: opening it creates the result rows, the discipline selector switches the
// rows and the columns of each kind of discipline, the two orders, and the points.
#include "WindowFixture.h"

#include "dialogs/TfIntroResult.h"

#include <QDoubleSpinBox>
#include <QRadioButton>

namespace pelagor {
namespace {

using test::WindowFixture;

class ResultsPage : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        exec("insert into competiciones (Nombre) values ('Vacía'), ('Copa');"
             "insert into Tipos_Apneas values (2, 'STA'), (2, 'DIN');"
             "insert into participantes (id_comp, id_part, Nombre) values (2, 1, 'Ana'),"
             " (2, 2, 'Bea'), (2, 3, 'Carla');"
             "insert into marcas values (2, 1, 'DIN', 75, 0, 0), (2, 2, 'DIN', 50, 0, 0),"
             " (2, 3, 'DIN', 60, 0, 0), (2, 2, 'STA', NULL, 4, 30)");
        reloadCompetitions();
        click("BCompeticiones");
        selectRow("GridCompeticiones", 1);
        click("BResultados");
    }
    QComboBox* selector() { return find<QComboBox>("CBModalidadResultados"); }
    void choose(const char* code) {
        selector()->setCurrentIndex(selector()->findText(QString::fromLatin1(code)));
        QApplication::processEvents();
    }
};

TEST_F(ResultsPage, OpensOnTheFirstDisciplineWithTheColumnsOfItsKind) {
    EXPECT_EQ(page(), QStringLiteral("TIResultados"));
    EXPECT_EQ(title(), QStringLiteral("Copa\r\nResultados"));
    EXPECT_EQ(selector()->count(), 2);
    EXPECT_EQ(selector()->currentText(), QStringLiteral("DIN"));
    EXPECT_EQ(find<QLabel>("LResultadosModalExt")->text(), QStringLiteral("Dinámica con aletas"));
    EXPECT_EQ(sql("select count(*) from resultados"), "4");
    // In start-list order: announced distance ascending.
    EXPECT_EQ(columnTexts("GridResultados", 0), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(columnTexts("GridResultados", 1), (std::vector<std::string>{"Bea", "Carla", "Ana"}));
    EXPECT_EQ(visibleHeaders("GridResultados"),
              (std::vector<std::string>{"ID", "Nombre", "Modalidad", "M.A.", "M.R.", "Penal",
                                        "Result", "Observaciones", "Tarjeta"}));
    auto* view = find<QTableView>("GridResultados");
    EXPECT_FALSE(view->isColumnHidden(3));
    EXPECT_TRUE(view->isColumnHidden(4));
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);

    choose("STA");
    EXPECT_EQ(columnTexts("GridResultados", 1), std::vector<std::string>{"Bea"});
    EXPECT_EQ(cell("GridResultados", 0, 4), QStringLiteral("04:30"));
    EXPECT_TRUE(view->isColumnHidden(3));
    EXPECT_FALSE(view->isColumnHidden(4));
    EXPECT_TRUE(view->isColumnHidden(5));
    EXPECT_FALSE(view->isColumnHidden(6));

    // Opening the page again creates no second row and starts again on DIN.
    click("BVolverGeneral");
    click("BResultados");
    EXPECT_EQ(sql("select count(*) from resultados"), "4");
    EXPECT_EQ(selector()->currentText(), QStringLiteral("DIN"));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultsPage, TheOrderAndThePointsFollowTheButtons) {
    exec("update resultados set Resultado = 1, Unidades = 70 where id_part = 1;"
         "update resultados set Resultado = 0, Unidades = 80 where id_part = 2;"
         "update resultados set Resultado = 1, Unidades = 65, Penal = -2 where id_part = 3");
    find<QRadioButton>("RBOrdenResultado")->click();
    QApplication::processEvents();
    EXPECT_EQ(columnTexts("GridResultados", 0), (std::vector<std::string>{"1", "3", "2"}));
    click("BcalcularResultados");
    EXPECT_EQ(columnTexts("GridResultados", 8), (std::vector<std::string>{"65", "63", "0"}));
    choose("STA");
    choose("DIN"); // the chosen order lives on
    EXPECT_EQ(columnTexts("GridResultados", 0), (std::vector<std::string>{"1", "3", "2"}));
    find<QRadioButton>("RBOrdenStartList")->click();
    QApplication::processEvents();
    EXPECT_EQ(columnTexts("GridResultados", 0), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultsPage, EditarResultadoOpensTheDialogOnTheSelectedRowAndSavesIntoIt) {
    selectRow("GridResultados", 1); // Carla
    click("bResultadoEditar");
    ASSERT_TRUE(fIntroResult->isVisible());
    EXPECT_FALSE(fIntroResult->isModal());
    EXPECT_EQ(fIntroResult->LIntroResNombre->text(), QStringLiteral("Carla"));
    EXPECT_EQ(fIntroResult->LIntroResModal->text(), QStringLiteral("Dinámica con aletas"));
    fIntroResult->RBOk->click();
    fIntroResult->NBMR->setValue(58);
    selectRow("GridResultados", 0); // the main window stays usable meanwhile
    fIntroResult->BOK->click();
    QApplication::processEvents();
    EXPECT_FALSE(fIntroResult->isVisible());
    EXPECT_EQ(sql("select id_part || ' ' || Resultado || ' ' || Unidades from resultados "
                  "where Unidades is not null"),
              "3 1 58.0");
    click("BcalcularResultados");
    EXPECT_EQ(sql("select Puntos from resultados where id_part = 3 and Cod_apnea = 'DIN'"), "56");
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ResultsPage, ACompetitionWithoutDisciplinesOpensEmptyAndSaysWhy) {
    click("BVolverGeneral");
    selectRow("GridCompeticiones", 0);
    click("BResultados");
    EXPECT_EQ(page(), QStringLiteral("TIResultados"));
    EXPECT_EQ(selector()->count(), 0);
    EXPECT_EQ(rows("GridResultados"), 0);
    // Told as the start list tells it.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("La competición no tiene modalidades.\nAñádalas con "
                                             "el botón «Modalidades» antes de abrir sus "
                                             "resultados."));
    click("bResultadoEditar"); // nothing to edit: no dialog, no error
    click("BcalcularResultados");
    EXPECT_EQ(boxes.texts.size(), 1u);
}

} // namespace
} // namespace pelagor
