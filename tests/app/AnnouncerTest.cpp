// The announcer's screen at a fixed injected time: the group starting, its lanes and top, the
// countdown, the next groups, the calls handed to the voice as the clock moves on, and the
// delay kept with the discipline and shown on the start-list page.
#include "WindowFixture.h"

#include "app/Announcer.h"
#include "dialogs/TfIntroResult.h"
#include "core/Regional.h"
#include "core/Text.h"

#include <fstream>
#include <iterator>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace pelagor {
namespace {

using test::WindowFixture;

class Announcer : public WindowFixture {
protected:
    QDateTime now{QDate(2026, 12, 12), QTime(8, 27, 30)};
    std::vector<QString> said;
    void SetUp() override {
        WindowFixture::SetUp();
        setRegional(RegionalSettings{});
        setClockSource([this] { return now; });
        setVoiceHandler([this](const QString& text) { said.push_back(text); });
        exec("insert into competiciones (Nombre) values ('Copa');"
             "insert into Tipos_Apneas values (1, 'DIN');"
             "insert into participantes (id_comp, id_part, Nombre) values (1, 1, 'Ana'), "
             "(1, 2, 'Bea'), (1, 3, 'Carla');"
             "insert into marcas values (1, 1, 'DIN', 75, 0, 0), (1, 2, 'DIN', 50, 0, 0), "
             "(1, 3, 'DIN', 100, 0, 0)");
        reloadCompetitions();
        click("BCompeticiones");
        selectRow("GridCompeticiones", 0);
        click("BStartList");
    }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("PantallaLlamadas")) delete top;
        setClockSource({});
        setVoiceHandler({});
        WindowFixture::TearDown();
    }
    TPantallaLlamadas* open() {
        click("BPantallaLlamadas");
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<TPantallaLlamadas*>(top)) return s;
        return nullptr;
    }
    void at(QTime t, TPantallaLlamadas* s) {
        now = QDateTime(now.date(), t);
        s->tick();
    }
};

TEST_F(Announcer, ShowsTheGroupItsCountdownAndTheNextAndHandsTheCallsToTheVoice) {
    TPantallaLlamadas* s = open();
    ASSERT_NE(s, nullptr);
    // One athlete per group by default: Bea (50 m) first at 08:30, then Ana, then Carla.
    EXPECT_EQ(s->CBPerfilLlamadas->currentText(), QStringLiteral("FEDAS"));
    for (const char* item : {"FEDAS", "AIDA", "Silencio"})
        EXPECT_GE(s->CBPerfilLlamadas->findText(QString::fromLatin1(item)), 0) << item;
    EXPECT_EQ(s->LReloj->text(), QStringLiteral("08:27:30"));
    EXPECT_TRUE(s->LGrupoActual->text().startsWith(QStringLiteral("Grupo 1 · OT 08:30:00")))
        << s->LGrupoActual->text().toStdString();
    EXPECT_TRUE(s->LCalles->text().contains(QStringLiteral("Calle 1 &nbsp; Bea")));
    EXPECT_EQ(s->LCuentaAtras->text(), QStringLiteral("02:30"));
    EXPECT_TRUE(s->LSiguientes->text().startsWith(QStringLiteral("Grupo 2 · ")))
        << s->LSiguientes->text().toStdString();
    EXPECT_TRUE(s->LSiguientes->text().contains(QStringLiteral("Ana")));

    // The three-minute call had passed when the screen opened: the two-minute one names Bea.
    at(QTime(8, 27, 59, 900), s);
    EXPECT_TRUE(said.empty());
    at(QTime(8, 28, 0, 100), s);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], QStringLiteral("Calle uno, Bea, dos minutos"));
    at(QTime(8, 29, 59, 950), s);
    at(QTime(8, 30, 0, 50), s);
    EXPECT_EQ(said.back(), QStringLiteral("Top"));
    EXPECT_EQ(s->LCuentaAtras->text(), QStringLiteral("+0"));

    // Silence: no more calls.
    const std::size_t before = said.size();
    s->CBPerfilLlamadas->setCurrentIndex(s->CBPerfilLlamadas->findText(QStringLiteral("Silencio")));
    at(QTime(8, 30, 10, 50), s);
    EXPECT_EQ(said.size(), before);
}

TEST_F(Announcer, TheDelayIsKeptWithTheDisciplineAndShownOnTheStartListPage) {
    TPantallaLlamadas* s = open();
    ASSERT_NE(s, nullptr);
    s->SERetraso->setValue(5);
    EXPECT_TRUE(s->LGrupoActual->text().contains(QStringLiteral("OT 08:35:00")));
    EXPECT_TRUE(s->LGrupoActual->text().contains(QStringLiteral("retraso 5 min")));
    EXPECT_EQ(find<QLabel>("LRetrasoStartList")->text(), QStringLiteral("Retraso: 5 min"));
    // The start list itself and its file keys stay as they were; the delay is a key of its own.
    std::ifstream file(dataFolderFile("StartList.ini"));
    const std::string ini((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("RetrasoMinutos=5"), std::string::npos) << ini;
    delete s;
    // Opened again, the screen has it; back to 0 undoes it.
    s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->SERetraso->value(), 5);
    s->SERetraso->setValue(0);
    EXPECT_EQ(find<QLabel>("LRetrasoStartList")->text(), QString());
    // An athlete marked as not starting is crossed out and not called.
    QListWidgetItem* bea = s->ListNoSalen->item(0);
    bea->setCheckState(Qt::Checked);
    EXPECT_TRUE(s->LCalles->text().contains(QStringLiteral("<s>Calle 1 &nbsp; Bea</s>")));
    at(QTime(8, 28, 0, 100), s);
    EXPECT_TRUE(said.empty());
    // The mark is kept with the discipline, and the results dialog offers Bea NP.
    EXPECT_EQ(sql("select id_comp || Cod_apnea || id_part from no_salen"), "1DIN2");
    delete s;
    click("BCompeticiones");
    selectRow("GridCompeticiones", 0);
    click("BResultados");
    ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{2}}));
    fIntroResult->abrir(DM->QResultados, QStringLiteral("DIN"));
    EXPECT_TRUE(fIntroResult->RBNp->isChecked());
    fIntroResult->BOK->click();
    EXPECT_EQ(sql("select Resultado from resultados where id_part = 2"), "-1");
    // Another athlete is offered nothing.
    ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{1}}));
    fIntroResult->abrir(DM->QResultados, QStringLiteral("DIN"));
    EXPECT_FALSE(fIntroResult->RBNp->isChecked());
    fIntroResult->Bcancelar->click();
}

} // namespace
} // namespace pelagor
