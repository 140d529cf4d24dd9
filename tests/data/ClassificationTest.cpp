// The classification rebuild: best points per athlete, never below 0, the mark of the best
// row, nothing deleted, and the same rows on every rebuild.
#include "DataFixture.h"

#include "db/DbError.h"

namespace pelagor {
namespace {

using db::Value;
using test::DataFixture;

class Classification : public DataFixture {
protected:
    std::int64_t comp = 0;
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA"});
        comp = addCompetition("Copa");
        dm->actualizar();
        addParticipant(1, "Ana", "F");
        addParticipant(2, "Bea", "f");
        addParticipant(3, "Carlos", "M");
        addParticipant(4, "Dani", "m");
        addParticipant(5, "Eva", "F");
    }
    // A result row as the results page leaves it (empty values stay NULL).
    void result(const char* code, int part, const char* realised, const char* points) {
        exec(std::string("insert into resultados (id_comp, Cod_apnea, id_part, Unidades, Puntos) "
                         "values (") +
             std::to_string(comp) + ", '" + code + "', " + std::to_string(part) + ", " + realised +
             ", " + points + ")");
    }
    std::string stored(const char* code) {
        return query(std::string("select id_part || ' ' || Sexo || ' ' || Puntos || ' ' || Marca "
                                 "from clasificacion_modalidad where Cod_apnea = '") +
                     code + "' order by id_part");
    }
    std::vector<std::string> shown(const char* field) {
        auto& q = dm->qClasificacion;
        std::vector<std::string> out;
        for (int r = 0; r < q.recordCount(); ++r)
            out.push_back(db::displayText(q.valueAt(r, q.fieldIndex(field))));
        return out;
    }
    void reopen(const char* code) {
        auto& q = dm->qClasificacion;
        q.close();
        q.setParam("apnea", Value{code});
        q.open();
    }
};

TEST_F(Classification, KeepsTheBestPointsNeverBelowZeroAndTheMarkOfEachAthlete) {
    result("DIN", 1, "62.5", "62.5");
    result("DIN", 2, "NULL", "NULL");  // no result entered yet
    result("DIN", 3, "1234.5", "-20"); // a large penalty
    result("DIN", 4, "75", "75");
    result("DIN", 9, "100", "100"); // not a participant: ignored
    dm->calcularClasificacion("DIN");
    EXPECT_FALSE(dm->qClasificacion.isOpen());
    EXPECT_FALSE(dm->fdqTodo.isOpen());
    const std::string first = "1 F 62.5 62.50;2 f 0.0 00.00;3 M 0.0 1234.5;4 m 75.0 75.00";
    EXPECT_EQ(stored("DIN"), first);

    // A second rebuild changes nothing; a removed result keeps its last row.
    exec("delete from resultados where id_part = 4");
    dm->calcularClasificacion("DIN");
    EXPECT_EQ(stored("DIN"), first);

    // Shown best first, equal points by participant number; positions within the filter.
    reopen("DIN");
    EXPECT_EQ(shown("id_part"), (std::vector<std::string>{"4", "1", "2", "3"}));
    EXPECT_EQ(shown("orden"), (std::vector<std::string>{"1", "2", "3", "4"}));
    dm->qClasificacion.setFilter("sexo like 'F'");
    dm->qClasificacion.setFiltered(true);
    EXPECT_EQ(shown("id_part"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(shown("orden"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Classification, MarksAreTimesForTimedDisciplinesWhateverTheCase) {
    struct Case {
        const char* code;
        const char* realised;
        const char* mark;
    } cases[] = {{"sta", "125", "02:05"},
                 {"STA", "59", "00:59"},
                 {"STA", "3600", "60:00"},
                 {"DIN", "5", "05.00"},
                 {"DIN", "150.5", "150.50"}};
    int part = 1;
    for (const auto& c : cases) {
        exec("delete from resultados; delete from clasificacion_modalidad");
        result(c.code, part, c.realised, "1");
        dm->calcularClasificacion(c.code);
        EXPECT_EQ(query("select Marca from clasificacion_modalidad"), c.mark) << c.realised;
    }
    // Under a comma locale.
    RegionalSettings comma;
    comma.decimalSeparator = ",";
    setRegional(comma);
    exec("delete from resultados; delete from clasificacion_modalidad");
    result("DIN", 1, "62.5", "1");
    dm->calcularClasificacion("DIN");
    EXPECT_EQ(query("select Marca from clasificacion_modalidad"), "62,50");
}

TEST_F(Classification, ADisciplineWithoutResultsWritesNothingAndAFailureClosesBoth) {
    dm->calcularClasificacion("STA");
    EXPECT_EQ(query("select count(*) from clasificacion_modalidad"), "0");
    dm->calcularClasificacion("No definidos");
    EXPECT_EQ(query("select count(*) from clasificacion_modalidad"), "0");

    result("DIN", 1, "50", "50");
    result("DIN", 3, "40", "40");
    exec("create trigger refuse before insert on clasificacion_modalidad when new.id_part = 3"
         " begin select raise(abort, 'no se puede'); end");
    EXPECT_THROW(dm->calcularClasificacion("DIN"), db::DbError);
    EXPECT_FALSE(dm->qClasificacion.isOpen());
    EXPECT_FALSE(dm->fdqTodo.isOpen());
    EXPECT_FALSE(dm->fdCon.inTransaction());
    EXPECT_EQ(stored("DIN"), "1 F 50.0 50.00"); // what was saved before the failure stays
}

} // namespace
} // namespace pelagor
