// The rule set chosen on the competitions page: stored at once for the selected competition,
// shown again for each competition selected, and used by "Calcular Resultados".
#include "WindowFixture.h"

#include "core/Regional.h"

#include <QColor>
#include <QComboBox>
#include <QListWidget>
#include <QTableView>
#include <QTimer>

namespace pelagor {
namespace {

using test::WindowFixture;

class RuleSetPage : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        RegionalSettings r;
        r.decimalSeparator = ".";
        setRegional(r);
        exec("insert into competiciones (Nombre) values ('Vacía'), ('Copa');"
             "insert into Tipos_Apneas values (2, 'DIN');"
             "insert into participantes (id_comp, id_part, Nombre) values (2, 1, 'Ana');"
             "insert into marcas values (2, 1, 'DIN', 160, 0, 0)");
        reloadCompetitions();
        click("BCompeticiones");
    }
    QComboBox* rules() { return find<QComboBox>("CBReglamento"); }
};

TEST_F(RuleSetPage, IsStoredAtOnceShownPerCompetitionAndScoresTheResults) {
    selectRow("GridCompeticiones", 1);
    ASSERT_EQ(rules()->count(), 3);
    EXPECT_EQ(rules()->itemText(0), QStringLiteral("Pelagor"));
    EXPECT_EQ(rules()->itemText(1), QStringLiteral("AIDA"));
    EXPECT_EQ(rules()->itemText(2), QStringLiteral("CMAS"));
    EXPECT_EQ(rules()->currentText(), QStringLiteral("Pelagor"));

    rules()->setCurrentIndex(rules()->findText(QStringLiteral("AIDA")));
    EXPECT_EQ(sql("select id_comp || reglamento from reglamento_competicion"), "2AIDA");
    selectRow("GridCompeticiones", 0);
    EXPECT_EQ(rules()->currentText(), QStringLiteral("Pelagor"));
    selectRow("GridCompeticiones", 1);
    EXPECT_EQ(rules()->currentText(), QStringLiteral("AIDA"));

    click("BResultados");
    exec("update resultados set Resultado = 1, Unidades = 150");
    DM->actualizarResultados();
    click("BcalcularResultados");
    EXPECT_EQ(sql("select Puntos from resultados"), "70"); // 150 m announced 160 m
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(RuleSetPage, AnUnknownStoredRuleSetSelectsNothingAndIsNamedWhenScoring) {
    exec("create table reglamento_competicion (id_comp INTEGER NOT NULL PRIMARY KEY, "
         "reglamento VARCHAR(20) NOT NULL);"
         "insert into reglamento_competicion values (2, 'FEDAS')");
    selectRow("GridCompeticiones", 1);
    EXPECT_EQ(rules()->currentIndex(), -1);
    click("BResultados");
    click("BcalcularResultados");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("«FEDAS»"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(sql("select count(Puntos) from resultados"), "0");
}

TEST_F(RuleSetPage, EachResultShowsItsCardAfterTheColumnsItAlwaysHad) {
    exec("insert into participantes (id_comp, id_part, Nombre) values (2, 2, 'Bea'), "
         "(2, 3, 'Carla'), (2, 4, 'Dani');"
         "insert into marcas values (2, 2, 'DIN', 170, 0, 0), (2, 3, 'DIN', 180, 0, 0), "
         "(2, 4, 'DIN', 190, 0, 0)");
    selectRow("GridCompeticiones", 1);
    click("BResultados");
    exec("update resultados set Resultado = 1, Unidades = 150 where id_part = 1;"
         "update resultados set Resultado = 1, Unidades = 150, Penal = 2 where id_part = 2;"
         "update resultados set Resultado = 0 where id_part = 3");
    DM->actualizarResultados();
    const auto* model = find<QTableView>("GridResultados")->model();
    const int card = model->columnCount() - 2; // before the penalty codes
    EXPECT_EQ(model->headerData(card, Qt::Horizontal).toString(), QStringLiteral("Tarjeta"));
    EXPECT_EQ(columnTexts("GridResultados", card),
              (std::vector<std::string>{"Blanca", "Amarilla", "Roja", ""}));
    EXPECT_EQ(model->index(2, card).data(Qt::BackgroundRole).value<QColor>(), QColor(200, 30, 30));
    EXPECT_EQ(model->index(2, card).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_FALSE(model->index(3, card).data(Qt::BackgroundRole).isValid());
}

TEST_F(RuleSetPage, TheHistoryButtonListsTheChangesOfTheSelectedResult) {
    selectRow("GridCompeticiones", 1);
    click("BResultados");
    auto& q = DM->QResultados;
    q.first();
    q.edit();
    q.setValue("Resultado", db::Value{std::int64_t{1}});
    q.setValue("Unidades", db::Value{150.0});
    q.post();
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        if (auto* list = box->findChild<QListWidget*>(QStringLiteral("ListHistorial")))
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
        box->close();
    });
    click("BHistorialResultado");
    ASSERT_EQ(shown.size(), 2) << shown.join(QStringLiteral("|")).toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("Resultado: (vacío) → 1")));
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("Unidades: (vacío) → 150")));
}

} // namespace
} // namespace pelagor
