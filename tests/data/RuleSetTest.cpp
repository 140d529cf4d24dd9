// The rule set of a competition: stored only when chosen, read as the house rule otherwise,
// and the points "Calcular Resultados" writes under each.
#include "DataFixture.h"

#include "db/DbError.h"
#include "db/Schema.h"
#include "support/ErrorOf.h"

namespace pelagor {
namespace {

using db::Value;
using test::DataFixture;
using test::errorOf;

class RuleSetTest : public DataFixture {
protected:
    std::int64_t comp = 0, other = 0;
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA"});
        other = addCompetition("Otra");
        comp = addCompetition("Copa");
        dm->actualizar();
        addParticipant(1, "Ana", "F");
        addParticipant(2, "Bea", "F");
        dm->cambiarModalidad(dm->qMarcas, "DIN");
        announce(1, 160);
        announce(2, 100);
        dm->cambiarModalidad(dm->qMarcas, "STA");
        announce(1, 0, 6, 0);
        dm->actualizar();
        dm->crearResultados();
        exec("update resultados set Resultado = 1, Unidades = 150 where Cod_apnea = 'DIN' and "
             "id_part = 1;"
             "update resultados set Resultado = 1, Unidades = 100, Penal = 5 where Cod_apnea = "
             "'DIN' and id_part = 2;"
             "update resultados set Resultado = 1, Unidades = 360 where Cod_apnea = 'STA'");
    }
    std::string points() {
        for (const char* code : {"DIN", "STA"}) {
            dm->cambiarModalidad(dm->QResultados, code);
            dm->calcularPuntos();
        }
        return query("select Cod_apnea || id_part || '=' || Puntos from resultados order by "
                     "Cod_apnea, id_part");
    }
};

TEST_F(RuleSetTest, IsStoredOnlyWhenChosenAndScoresByItsRules) {
    EXPECT_EQ(dm->ruleSetName(Value{comp}), "Pelagor");
    EXPECT_FALSE(db::hasTable(dm->fdCon, "reglamento_competicion")); // opening wrote nothing
    EXPECT_EQ(points(), "DIN1=140.0;DIN2=95.0;STA1=360.0");

    dm->setRuleSet(Value{comp}, "AIDA");
    EXPECT_EQ(dm->ruleSetName(Value{comp}), "AIDA");
    EXPECT_EQ(dm->ruleSetName(Value{other}), "Pelagor");
    EXPECT_EQ(points(), "DIN1=70.0;DIN2=45.0;STA1=72.0");

    dm->setRuleSet(Value{comp}, "CMAS");
    EXPECT_EQ(points(), "DIN1=150.0;DIN2=95.0;STA1=360.0");

    dm->setRuleSet(Value{comp}, "Pelagor");
    EXPECT_EQ(points(), "DIN1=140.0;DIN2=95.0;STA1=360.0");

    // Deleting the competition takes its rule set with it.
    dm->setRuleSet(Value{comp}, "AIDA");
    selectCompetition(comp);
    dm->QCompeticiones.remove();
    EXPECT_EQ(query("select count(*) from reglamento_competicion"), "0");
}

TEST_F(RuleSetTest, AnUnknownRuleSetFromAnotherProgramIsNamedAndNothingIsWritten) {
    dm->setRuleSet(Value{comp}, "AIDA");
    exec("update reglamento_competicion set reglamento = 'FEDAS'");
    dm->cambiarModalidad(dm->QResultados, "DIN");
    const std::string error = errorOf([&] { dm->calcularPuntos(); });
    EXPECT_NE(error.find("el reglamento «FEDAS», que este programa no conoce"), std::string::npos)
        << error;
    EXPECT_EQ(query("select count(Puntos) from resultados"), "0");
    EXPECT_FALSE(dm->fdCon.inTransaction());
    EXPECT_THROW(dm->setRuleSet(Value{comp}, "FEDAS"), db::DbError);
}

// Penalty codes given through the data module as the result dialog gives them: kept per result,
// summed into the penalty, recorded in the history, and a disqualifying code scores 0.
class PenaltyCodes : public RuleSetTest {
protected:
    void SetUp() override {
        RuleSetTest::SetUp();
        dm->setRuleSet(Value{comp}, "AIDA");
        dm->cambiarModalidad(dm->QResultados, "DIN");
    }
    // Gives the codes to the DIN result of `part`, with `penalty` as the dialog computes it.
    void give(std::int64_t part, std::vector<GivenPenalty> codes, double penalty) {
        TDM::ResultSave save;
        save.idComp = Value{comp};
        save.codApnea = Value{std::string("DIN")};
        save.idPart = Value{part};
        dm->QResultados.locate("id_part", Value{part});
        save.fields = {"Penal"};
        save.filled = {dm->QResultados.value("Penal")};
        save.values = {Value{penalty}};
        save.codesFilled = dm->penalizacionesResultado(Value{comp}, "DIN", Value{part});
        save.codes = std::move(codes);
        dm->guardarResultado(dm->QResultados, save);
    }
    std::string codes() {
        return query("select id_part || ':' || codigo || '=' || veces from "
                     "penalizaciones_resultado order by id_part, codigo");
    }
    std::string history() {
        return query("select id_part || ' ' || campo || ' ' || ifnull(anterior, '-') || '>' || "
                     "ifnull(nuevo, '-') from historial_resultados order by rowid");
    }
    std::string cards() {
        std::string text;
        for (dm->QResultados.first(); !dm->QResultados.eof(); dm->QResultados.next())
            text += dm->QResultados.asString("id_part") + " " +
                    dm->QResultados.asString("Tarjeta") + " [" +
                    dm->QResultados.asString("Penalizaciones") + "];";
        return text;
    }
};

TEST_F(PenaltyCodes, AreKeptPerResultSummedIntoThePenaltyAndShownWithTheCard) {
    EXPECT_FALSE(db::hasTable(dm->fdCon, "penalizaciones_resultado")); // none before a code
    give(1, {{"START", 2}, {"TURN", 1}}, 7);
    give(2, {{"DQSP", 1}}, 5);
    EXPECT_EQ(codes(), "1:START=2;1:TURN=1;2:DQSP=1");
    EXPECT_EQ(history(), "1 Penal ->7.0;1 Penalizaciones ->START\u00d72 TURN;"
                         "2 Penalizaciones ->DQSP");
    // 150 m against 160 m is 70 points, less 7; the disqualified 100 m scores 0.
    EXPECT_EQ(points(), "DIN1=63.0;DIN2=0.0;STA1=72.0");
    dm->cambiarModalidad(dm->QResultados, "DIN");
    EXPECT_EQ(cards(), "2 Roja [DQSP];1 Amarilla [START\u00d72 TURN];");

    // Taking the codes away again is a change like any other.
    give(1, {}, 0);
    EXPECT_EQ(codes(), "2:DQSP=1");
    EXPECT_EQ(dm->penalizacionesResultado(Value{comp}, "din", Value{std::int64_t{2}}),
              (std::vector<GivenPenalty>{{"DQSP", 1}}));
    EXPECT_EQ(cards(), "2 Roja [DQSP];1 Blanca [];");

    // Deleting the competition takes its codes and its history with it.
    selectCompetition(comp);
    dm->QCompeticiones.remove();
    EXPECT_EQ(codes(), "");
    EXPECT_EQ(history(), "");
}

TEST_F(PenaltyCodes, ACountOrACodeTheRuleSetCannotGiveIsRefusedAndNothingIsSaved) {
    give(1, {{"TURN", 1}}, 5);
    const std::string before = codes() + "|" + history() + "|" +
                               query("select Penal from resultados where id_part = 1 and "
                                     "Cod_apnea = 'DIN'");
    const struct {
        GivenPenalty code;
        const char* message;
    } cases[] = {
        {{"TURN", -1}, "La penalización «TURN» no se puede dar -1 veces: de 0 a 99 veces"},
        {{"TURN", 100}, "no se puede dar 100 veces: de 0 a 99 veces"},
        {{"DQSP", 2}, "«DQSP» no se puede dar 2 veces: se da una vez o ninguna"},
        {{"DED", 1}, "El código de penalización «DED» no es del reglamento de la competición"},
        {{"XYZ", 1}, "«XYZ» no es del reglamento"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.code);
        const std::string error = errorOf([&] { give(1, {c.code}, 9); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("No se ha guardado nada"), std::string::npos) << error;
        EXPECT_EQ(codes() + "|" + history() + "|" +
                      query("select Penal from resultados where id_part = 1 and Cod_apnea = "
                            "'DIN'"),
                  before);
        EXPECT_FALSE(dm->fdCon.inTransaction());
    }
}

// Codes another copy saved after the dialog was filled are not overwritten.
TEST_F(PenaltyCodes, CodesAnotherCopySavedMeanwhileAreNotLost) {
    give(1, {{"TURN", 1}}, 5);
    TDM::ResultSave save;
    save.idComp = Value{comp};
    save.codApnea = Value{std::string("DIN")};
    save.idPart = Value{std::int64_t{1}};
    save.codesFilled = dm->penalizacionesResultado(Value{comp}, "DIN", Value{std::int64_t{1}});
    save.codes = {{"TURN", 1}, {"START", 1}};
    // Meanwhile another copy gives a pull.
    exec("insert into penalizaciones_resultado values (" + std::to_string(comp) +
         ", 'DIN', 1, 'PULL', 1)");
    const std::string error = errorOf([&] { dm->guardarResultado(dm->QResultados, save); });
    EXPECT_NE(error.find("Otra copia de Pelagor ha cambiado las penalizaciones"), std::string::npos)
        << error;
    EXPECT_EQ(codes(), "1:PULL=1;1:TURN=1");
    EXPECT_FALSE(dm->fdCon.inTransaction());
}

TEST_F(PenaltyCodes, ACodeFromAnotherProgramIsKeptAsItIsAndDisqualifiesNothing) {
    give(1, {{"TURN", 1}}, 5);
    exec("insert into penalizaciones_resultado values (" + std::to_string(comp) +
         ", 'DIN', 1, 'GRAB', 3), (" + std::to_string(comp) + ", 'DIN', 2, 'DQSP', 'dos')");
    dm->actualizarResultados();
    EXPECT_EQ(cards(), "2 Amarilla [DQSP\u00d7dos];1 Amarilla [TURN GRAB\u00d73];");
    // The dialog hands back what it could not show: written back as it was.
    std::vector<GivenPenalty> kept = dm->penalizacionesResultado(Value{comp}, "DIN", Value{std::int64_t{1}});
    ASSERT_EQ(kept.size(), 2u);
    give(1, {{"TURN", 2}, kept[1]}, 10);
    EXPECT_EQ(codes(), "1:GRAB=3;1:TURN=2;2:DQSP=dos");
    EXPECT_EQ(points(), "DIN1=60.0;DIN2=45.0;STA1=72.0");
}

} // namespace
} // namespace pelagor
