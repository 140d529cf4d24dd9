// The penalty codes in the result dialog: offered by the competition's rule set beside the
// controls the dialog always had, summed into the penalty, shown again when the result is
// opened again, and codes the rule set does not know kept as they are and said so.
#include "ResultDialogFixture.h"

#include "data/TDM.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>

namespace pelagor {
namespace {

class PenaltyCodesDialog : public test::ResultDialogFixture {
protected:
    void openOn(int part) {
        DM->actualizar();
        DM->cambiarModalidad(DM->QResultados, "DIN");
        ASSERT_TRUE(DM->QResultados.locate("id_part", db::Value{std::int64_t{part}}));
        d->abrir(DM->QResultados, QStringLiteral("Dinámica con aletas"));
        QApplication::processEvents();
        ASSERT_TRUE(d->isVisible());
    }
    QSpinBox* counted(const char* code) {
        return d->findChild<QSpinBox*>(QStringLiteral("SBPenal_") + QLatin1String(code));
    }
    QCheckBox* once(const char* code) {
        return d->findChild<QCheckBox*>(QStringLiteral("CBPenal_") + QLatin1String(code));
    }
    std::string codes() {
        return sql("select group_concat(codigo || '=' || veces, ';') from (select * from "
                   "penalizaciones_resultado order by codigo)");
    }
};

TEST_F(PenaltyCodesDialog, OffersTheRuleSetsCodesAndShowsThemAgain) {
    insertResult("DIN", 1, "160, NULL, 150, 5, NULL, NULL, 1");
    insertResult("DIN", 2, "100, NULL, NULL, NULL, NULL, NULL, NULL");
    // Under the house rule the dialog is as it always was.
    openOn(1);
    EXPECT_FALSE(d->GBPenalizaciones->isVisible());
    EXPECT_EQ(d->size(), QSize(218, 328));
    d->Bcancelar->click();

    DM->setRuleSet(db::Value{std::int64_t{1}}, "AIDA");
    openOn(1);
    ASSERT_TRUE(d->GBPenalizaciones->isVisible());
    EXPECT_GT(d->width(), 218);
    for (const char* code : {"START", "LATESTART", "TURN", "PULL"})
        ASSERT_NE(counted(code), nullptr) << code;
    for (const char* code : {"DQLATESTART", "DQSP", "DQAIRWAY", "DQOTHER"})
        ASSERT_NE(once(code), nullptr) << code;
    // A penalty typed before any code stays until a code is given.
    EXPECT_EQ(d->NBPenal->value(), 5);
    EXPECT_FALSE(d->NBPenal->isReadOnly());
    EXPECT_EQ(d->LTarjeta->text(), QStringLiteral("Tarjeta amarilla"));
    counted("TURN")->setValue(2);
    counted("START")->setValue(1);
    EXPECT_EQ(d->NBPenal->value(), 11);
    EXPECT_TRUE(d->NBPenal->isReadOnly());
    once("DQSP")->setChecked(true);
    EXPECT_EQ(d->LTarjeta->text(), QStringLiteral("Tarjeta roja · DQSP"));
    d->BOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored("DIN", 1), "150.0,1,11.0,NULL,NULL");
    EXPECT_EQ(codes(), "DQSP=1;START=1;TURN=2");

    openOn(1);
    EXPECT_EQ(counted("TURN")->value(), 2);
    EXPECT_EQ(counted("START")->value(), 1);
    EXPECT_TRUE(once("DQSP")->isChecked());
    EXPECT_FALSE(d->hasUnsavedChanges());
    once("DQSP")->setChecked(false);
    EXPECT_TRUE(d->hasUnsavedChanges());
    EXPECT_EQ(d->LTarjeta->text(), QStringLiteral("Tarjeta amarilla"));
    d->Bcancelar->click();
    EXPECT_EQ(codes(), "DQSP=1;START=1;TURN=2");

    // Another athlete starts without codes, and a blackout is a red card.
    openOn(2);
    EXPECT_EQ(counted("TURN")->value(), 0);
    EXPECT_FALSE(once("DQSP")->isChecked());
    d->RBBo->click();
    EXPECT_EQ(d->LTarjeta->text(), QStringLiteral("Tarjeta roja"));
    d->Bcancelar->click();
}

TEST_F(PenaltyCodesDialog, CodesTheRuleSetDoesNotKnowAreKeptAndSaidSo) {
    insertResult("DIN", 1, "160, NULL, 150, 7, NULL, NULL, 1");
    DM->setRuleSet(db::Value{std::int64_t{1}}, "AIDA");
    openOn(1);
    counted("TURN")->setValue(1);
    d->BOK->click();
    exec("insert into penalizaciones_resultado values (1, 'DIN', 1, 'GRAB', 3)");
    // Under CMAS, TURN is not a code: it is kept with GRAB, and the penalty is left alone.
    DM->setRuleSet(db::Value{std::int64_t{1}}, "CMAS");
    openOn(1);
    EXPECT_TRUE(d->GBPenalizaciones->isVisible());
    EXPECT_TRUE(d->LPenalConservadas->isVisible());
    EXPECT_TRUE(d->LPenalConservadas->text().contains(QStringLiteral("TURN (1 vez), GRAB (3 veces)")))
        << d->LPenalConservadas->text().toStdString();
    EXPECT_TRUE(d->LPenalConservadas->text().contains(QStringLiteral("reglamento CMAS")));
    EXPECT_EQ(d->NBPenal->value(), 5);
    counted("DED")->setValue(2);
    EXPECT_EQ(d->NBPenal->value(), 2);
    d->BOK->click();
    EXPECT_EQ(codes(), "DED=2;GRAB=3;TURN=1");
    EXPECT_EQ(stored("DIN", 1), "150.0,1,2.0,NULL,NULL");

    // A rule set this program does not know offers no codes and keeps them all.
    exec("update reglamento_competicion set reglamento = 'FEDAS'");
    openOn(1);
    EXPECT_TRUE(d->LPenalConservadas->text().contains(
        QStringLiteral("no es uno que este programa conozca")));
    EXPECT_EQ(counted("DED"), nullptr);
    d->EObservaciones->setText(QStringLiteral("revisado"));
    d->BOK->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(codes(), "DED=2;GRAB=3;TURN=1");
}

} // namespace
} // namespace pelagor
