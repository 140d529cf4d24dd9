// Result rows: their creation and refresh from the announced performances, the minutes-and-
// seconds texts, the two orders and the points.
#include "DataFixture.h"

#include "core/Discipline.h"
#include "db/DbError.h"

namespace pelagor {
namespace {

using db::Value;
using test::DataFixture;

// A competition with DIN and STA, three athletes, and their announced performances.
class Results : public DataFixture {
protected:
    std::int64_t comp = 0;
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA"});
        comp = addCompetition("Copa");
        dm->actualizar();
        addParticipant(1, "Ana", "F");
        addParticipant(2, "Bea", "F");
        addParticipant(3, "Carlos");
        dm->cambiarModalidad(dm->qMarcas, "DIN");
        announce(1, 75);
        announce(2, 50.5);
        announce(3, 100);
        dm->cambiarModalidad(dm->qMarcas, "STA");
        announce(1, 0, 4, 30);
        announce(3, 0, 5, 0);
    }
    // What the results page does when it is opened.
    void openResults() {
        dm->actualizar();
        dm->crearResultados();
    }
    std::string rows() {
        return query("select id_comp || ' ' || Cod_apnea || ' ' || id_part || ' ' || "
                     "ifnull(Marca_anunciada, '-') || ' ' || Tiempo || ' ' || ifnull(Unidades, "
                     "'-') || ' ' || ifnull(Puntos, '-') || ' ' || ifnull(Observaciones, '-') "
                     "from resultados order by Cod_apnea, id_part");
    }
    std::vector<std::string> column(const char* field) {
        std::vector<std::string> out;
        auto& q = dm->QResultados;
        for (int r = 0; r < q.recordCount(); ++r)
            out.push_back(db::displayText(q.valueAt(r, q.fieldIndex(field))));
        return out;
    }
};

TEST_F(Results, OpeningCreatesOneRowPerAnnouncementAndRefreshesOnlyTheAnnouncedValues) {
    openResults();
    const std::string first = "1 DIN 1 75.0 0 - - -;1 DIN 2 50.5 0 - - -;1 DIN 3 100.0 0 - - -;"
                              "1 STA 1 0.0 270 - - -;1 STA 3 0.0 300 - - -";
    EXPECT_EQ(rows(), first);
    openResults(); // no second row
    EXPECT_EQ(rows(), first);

    // What the judges entered stays; a changed announcement is copied; a result whose
    // announcement is gone stays as it is.
    exec("update resultados set Unidades = 70, Puntos = 65, Observaciones = 'tarjeta blanca', "
         "Resultado = 1 where Cod_apnea = 'DIN' and id_part = 1");
    exec("update marcas set Unidades = 55 where Cod_apnea = 'DIN' and id_part = 2");
    exec("update marcas set Minutos = 6 where Cod_apnea = 'STA' and id_part = 1");
    exec("delete from marcas where Cod_apnea = 'DIN' and id_part = 3");
    openResults();
    EXPECT_EQ(rows(), "1 DIN 1 75.0 0 70.0 65.0 tarjeta blanca;1 DIN 2 55.0 0 - - -;"
                      "1 DIN 3 100.0 0 - - -;1 STA 1 0.0 390 - - -;1 STA 3 0.0 300 - - -");
    EXPECT_EQ(query("select Resultado from resultados where Cod_apnea = 'DIN' and id_part = 1"),
              "1");
    EXPECT_FALSE(dm->fdCon.inTransaction());
    EXPECT_FALSE(dm->qResPopulation.isOpen());
}

TEST_F(Results, AFailedSaveStopsTheOpeningAndKeepsWhatWasSaved) {
    exec("create trigger refuse before insert on resultados when new.Cod_apnea = 'STA'"
         " begin select raise(abort, 'no se puede'); end");
    EXPECT_THROW(openResults(), db::DbError);
    EXPECT_EQ(query("select count(*) from resultados"), "3"); // the DIN rows stay
    EXPECT_FALSE(dm->fdCon.inTransaction());
    EXPECT_FALSE(dm->qResPopulation.isOpen());
}

TEST_F(Results, TimesShowAsMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"},     {5, "00:05"},    {65, "01:05"},  {330, "05:30"},
                 {6000, "100:00"}, {87.5, "01:28"}, {59.5, "00:60"}};
    openResults();
    dm->cambiarModalidad(dm->QResultados, "STA");
    for (const auto& c : cases) {
        exec("update resultados set Unidades = " + std::to_string(c.seconds) +
             ", Tiempo = " + std::to_string(static_cast<long long>(c.seconds)) +
             " where Cod_apnea = 'STA' and id_part = 1");
        dm->actualizarResultados();
        ASSERT_TRUE(dm->QResultados.locate("id_part", Value{std::int64_t{1}}));
        EXPECT_EQ(dm->QResultados.asString("TiempoRealFormat"), c.text) << c.seconds;
        if (c.seconds == static_cast<long long>(c.seconds)) {
            EXPECT_EQ(dm->QResultadostiempoFomateado().asString(), c.text) << c.seconds;
        }
    }
}

TEST_F(Results, TheResultOrderPutsOkFirstAndLivesOnAcrossDisciplines) {
    openResults();
    exec("insert into participantes (id_comp, id_part, Nombre) values (1, 4, 'Dani'), "
         "(1, 5, 'Eva');"
         "insert into resultados (id_comp, Cod_apnea, id_part, Unidades, Resultado) values "
         "(1, 'DIN', 4, 90, 0), (1, 'DIN', 5, 20, -1);"
         "update resultados set Resultado = 1, Unidades = 40 where id_part = 1;"
         "update resultados set Resultado = 1, Unidades = 50 where id_part = 2");
    dm->cambiarModalidad(dm->QResultados, "DIN");
    EXPECT_EQ(column("id_part"), (std::vector<std::string>{"4", "5", "2", "1", "3"}));
    dm->cambiarOrdenResultado("Resultado desc, Unidades desc");
    // OK 50 m, OK 40 m, BO, NP, then the row without an outcome.
    EXPECT_EQ(column("id_part"), (std::vector<std::string>{"2", "1", "4", "5", "3"}));
    dm->cambiarModalidad(dm->QResultados, "STA");
    dm->cambiarModalidad(dm->QResultados, "DIN");
    EXPECT_EQ(column("id_part"), (std::vector<std::string>{"2", "1", "4", "5", "3"}));
    dm->cambiarOrdenResultado("Marca_anunciada, tiempo");
    EXPECT_EQ(column("id_part"), (std::vector<std::string>{"4", "5", "2", "1", "3"}));

    // A failing reopening still resumes the views.
    EXPECT_THROW(dm->cambiarOrdenResultado("no_such_column"), db::DbError);
    EXPECT_FALSE(dm->QResultados.controlsDisabled());
}

TEST(ResultPoints, FollowTheFormulaAndOnlyAnOkScores) {
    struct Case {
        Outcome outcome;
        double realised, announced, penalty, points;
    } cases[] = {
        {Outcome::OK, 70, 75, 0, 65},  {Outcome::OK, 80, 75, 2, 78},
        {Outcome::OK, 80, 75, -2, 78}, {Outcome::OK, 0, 75, 3, 0},
        {Outcome::OK, -5, 75, 0, 0},   {Outcome::OK, 330, 0, 0, 330},
        {Outcome::OK, 10, 75, 1, -56}, {Outcome::BO, 80, 75, 0, 0},
        {Outcome::NP, 40, 40, 0, 0},   {Outcome::OK, 62.5, 62.5, 0.25, 62.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(resultPoints(c.outcome, c.realised, c.announced, c.penalty), c.points)
            << c.realised << " " << c.announced << " " << c.penalty;
}

TEST_F(Results, CalcularPuntosScoresEveryRowOfTheDisciplineAndReturnsToTheFirst) {
    openResults();
    exec("update resultados set Resultado = 1, Unidades = 70 where Cod_apnea = 'DIN' and "
         "id_part = 1;"
         "update resultados set Resultado = 0, Unidades = 80, Puntos = 12 where Cod_apnea = "
         "'DIN' and id_part = 2;"
         "update resultados set Resultado = 1, Unidades = 330 where Cod_apnea = 'STA' and "
         "id_part = 1");
    dm->cambiarModalidad(dm->QResultados, "DIN");
    dm->QResultados.last();
    dm->calcularPuntos();
    EXPECT_EQ(dm->QResultados.recNo(), 1);
    EXPECT_EQ(query("select id_part || '=' || Puntos from resultados where Cod_apnea = 'DIN' "
                    "order by id_part"),
              "1=65.0;2=0.0;3=0.0");
    EXPECT_EQ(query("select ifnull(Puntos, '-') from resultados where Cod_apnea = 'STA' and "
                    "id_part = 1"),
              "-"); // another discipline is not touched

    // A failing save stops the calculation; the rows before it keep their points.
    exec("update resultados set Puntos = null;"
         "create trigger refuse before update of Puntos on resultados when new.id_part = 3"
         " begin select raise(abort, 'no se puede'); end");
    dm->actualizarResultados();
    EXPECT_THROW(dm->calcularPuntos(), db::DbError);
    EXPECT_FALSE(dm->QResultados.isEditing());
    EXPECT_FALSE(dm->QResultados.controlsDisabled());
    EXPECT_EQ(dm->QResultados.recNo(), 1);
    EXPECT_FALSE(dm->fdCon.inTransaction());
}

} // namespace
} // namespace pelagor
