// Age categories, athlete details, and the overall, club and podium rankings: the computation
// over plain rows, and what the data module stores and reads for them.
#include "DataFixture.h"

#include "data/Rankings.h"
#include "db/DbError.h"
#include "db/Schema.h"

#include <gmock/gmock.h>

namespace pelagor {
namespace {

using db::Value;
using test::DataFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> categoriesOf(const std::vector<Category>& list, const std::string& sex,
                                      std::optional<int> year) {
    std::vector<std::string> names;
    for (const Category& c : list)
        if (inCategory(c, sex, year)) names.push_back(c.name);
    return names;
}

TEST(Categories, MembershipAtTheEdgesOfEachRange) {
    // Defaults for a competition in 2026: junior born 2009-2026, senior 1987-2008, master
    // up to 1986; a women-only category beside them.
    std::vector<Category> list = defaultCategories(2026);
    list.push_back({"Sub-23 F", 'F', 2003, 2008});
    struct Case {
        const char* sex;
        std::optional<int> year;
        std::vector<std::string> expected;
    } cases[] = {
        {"M", 2009, {"Junior"}},
        {"M", 2008, {"Senior"}},
        {"F", 2008, {"Senior", "Sub-23 F"}},
        {"F", 2003, {"Senior", "Sub-23 F"}},
        {"F", 2002, {"Senior"}},
        {"M", 1987, {"Senior"}},
        {"F", 1986, {"Master"}},
        {"M", 1900, {"Master"}},
        {"M", 2026, {"Junior"}},
        {"M", std::nullopt, {}},
        {"", 2005, {"Senior"}},
        {"m", 1950, {"Master"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(categoriesOf(list, c.sex, c.year), c.expected)
            << c.sex << " " << c.year.value_or(0);
    // Outside every category: a list that leaves a gap.
    const std::vector<Category> gap{{"A", 0, 1990, 1999}, {"B", 'F', 2000, 2010}};
    EXPECT_TRUE(categoriesOf(gap, "M", 2005).empty());
    EXPECT_TRUE(categoriesOf(gap, "F", 1989).empty());
}

TEST(Categories, BadListsAreRefusedAndOverlapsSaidPlainly) {
    struct Case {
        std::vector<Category> list;
        const char* error;   // in the first error, "" when none
        const char* overlap; // in the first overlap, "" when none
    } cases[] = {
        {defaultCategories(2026), "", ""},
        {{{"Junior", 0, 2010, 2005}}, "rango al revés", ""},
        {{{"Futuro", 0, 2030, 2040}}, "rango vacío", ""},
        {{{"Antigua", 0, 1800, 1850}}, "rango vacío", ""},
        {{{"Amplia", 0, 1800, 2100}}, "", ""},
        {{{" ", 0, 1990, 2000}}, "no tiene nombre", ""},
        {{{"A", 0, 1990, 2000}, {"a", 'F', 1980, 1985}}, "está dos veces", ""},
        {{{"A", 0, 1990, 2000}, {"B", 'F', 2000, 2005}},
         "",
         "«A» y «B» se solapan (mujeres nacidas en 2000): esos atletas figuran en las dos"},
        {{{"A", 'M', 1990, 2000}, {"B", 'F', 1990, 2000}}, "", ""},
    };
    for (const Case& c : cases) {
        const CategoryCheck check = checkCategories(c.list, 2026);
        if (*c.error)
            EXPECT_THAT(check.errors, ElementsAre(HasSubstr(c.error)));
        else
            EXPECT_TRUE(check.errors.empty()) << check.errors.front();
        if (*c.overlap)
            EXPECT_THAT(check.overlaps, ElementsAre(HasSubstr(c.overlap)));
        else
            EXPECT_TRUE(check.overlaps.empty());
    }
}

TEST(Categories, BirthYearsAreWholePastYears) {
    struct Case {
        const char* text;
        std::optional<int> year;
        const char* error;
    } cases[] = {
        {"1990", 1990, ""},
        {" 2026 ", 2026, ""},
        {"", std::nullopt, ""},
        {"2027", std::nullopt, "está en el futuro"},
        {"noventa", std::nullopt, "«noventa» no es un año de nacimiento"},
        {"1990.5", std::nullopt, "no es un año"},
        {"90", std::nullopt, "cuatro cifras"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(parseBirthYear(c.text, 2026, &error), c.year) << c.text;
        if (*c.error)
            EXPECT_THAT(error, HasSubstr(c.error));
        else
            EXPECT_EQ(error, "");
    }
}

// Five athletes in three disciplines; points by discipline, empty where there is no result.
RankingInput sample() {
    RankingInput in;
    in.codes = {"DIN", "DNF", "STA"};
    auto add = [&in](std::int64_t id, const char* name, const char* sex, const char* team,
                     std::optional<int> year, std::vector<std::optional<double>> points) {
        RankedAthlete a;
        a.id = id;
        a.name = name;
        a.sex = sex;
        a.team = team;
        a.birthYear = year;
        a.points = std::move(points);
        a.marks.assign(a.points.size(), "m" + std::to_string(id));
        in.athletes.push_back(std::move(a));
    };
    add(1, "Ana", "F", "Delfines", 1990, {50, 40, 10});        // 100
    add(2, "Bea", "F", "Orcas", 2010, {60, std::nullopt, 40}); // 100, no DNF
    add(3, "Carlos", "M", "delfines", 1980, {30, 30, 30});     // 90
    add(4, "Dani", "M", "", 1995, {70, 20, 20});               // 110, no club
    add(5, "Eva", "F", "Orcas", std::nullopt, {0, 0, 0});      // 0
    return in;
}

std::vector<std::string> overallText(const RankingInput& in, const AthleteFilter& filter) {
    std::vector<std::string> out;
    for (const OverallRow& r : overallRanking(in, filter))
        out.push_back(std::to_string(r.place) + " " + in.athletes[r.athlete].name + " " +
                      std::to_string(static_cast<int>(r.total)));
    return out;
}

TEST(Rankings, OnlyRuleSetsThatScoreInPointsAddDisciplinesUp) {
    std::vector<std::string> adding;
    for (const RuleSet& rules : ruleSets())
        if (givesPoints(rules)) adding.push_back(rules.name);
    EXPECT_THAT(adding, ElementsAre("Pelagor", "AIDA"));
}

TEST(Rankings, OverallSumsCountAMissingDisciplineAsZeroAndEqualTotalsSharePlaces) {
    const RankingInput in = sample();
    EXPECT_THAT(overallText(in, {}),
                ElementsAre("1 Dani 110", "2 Ana 100", "2 Bea 100", "4 Carlos 90", "5 Eva 0"));
    EXPECT_THAT(overallText(in, {'F', std::nullopt}),
                ElementsAre("1 Ana 100", "1 Bea 100", "3 Eva 0"));
    // Positions are counted within the category: Eva has no year and is in none.
    const Category senior{"Senior", 0, 1987, 2008};
    EXPECT_THAT(overallText(in, {0, senior}), ElementsAre("1 Dani 110", "2 Ana 100"));
    EXPECT_THAT(overallText(in, {'M', Category{"Master", 0, 1900, 1986}}),
                ElementsAre("1 Carlos 90"));
}

TEST(Rankings, PointsEqualToTheHundredthShareAPlaceWhateverSumsGaveThem) {
    // Two AIDA statics: 20 - 3 x 0.2 and 97 x 0.2, both 19,40 as shown, as doubles 19.3999…8
    // and 19.4000…2; and 0.1 + 0.2 against 0.3 over two disciplines.
    RankingInput in;
    in.codes = {"STA", "DIN"};
    const double a = 20 - 3 * 0.2, b = 97 * 0.2;
    ASSERT_NE(a, b);
    auto add = [&in](std::int64_t id, const char* name, const char* team, double sta, double din) {
        RankedAthlete r;
        r.id = id;
        r.name = name;
        r.sex = "F";
        r.team = team;
        r.points = {sta, din};
        r.marks = {"", ""};
        in.athletes.push_back(r);
    };
    add(1, "Ana", "Orcas", a, 0.1 + 0.2);
    add(2, "Bea", "Delfines", b, 0.3);
    const auto overall = overallRanking(in, {});
    ASSERT_EQ(overall.size(), 2u);
    EXPECT_EQ(overall[0].place, 1);
    EXPECT_EQ(overall[1].place, 1);
    const auto clubs = clubRanking(in, {}, std::nullopt, 3);
    ASSERT_EQ(clubs.size(), 2u);
    EXPECT_EQ(clubs[1].place, 1) << "same total and same best score";
    const auto groups = podium(in, std::nullopt);
    ASSERT_FALSE(groups.empty());
    ASSERT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[0].entries[1].place, 1);
}

std::vector<std::string> clubText(const RankingInput& in, std::optional<std::size_t> discipline,
                                  int best, const AthleteFilter& filter = {}) {
    std::vector<std::string> out;
    for (const ClubRow& c : clubRanking(in, filter, discipline, best)) {
        std::string line = std::to_string(c.place) + " " + c.team + " " +
                           std::to_string(static_cast<int>(c.total)) + " (";
        for (const ClubMember& m : c.counted)
            line += in.athletes[m.athlete].name + " ";
        out.push_back(line + ")");
    }
    return out;
}

TEST(Rankings, ClubsSumTheirBestAthletesWithFewerThanNAndTiesBrokenByTheBestScore) {
    const RankingInput in = sample();
    // Overall, best 3: Delfines (Ana 100 + Carlos 90; the team's letter case does not split
    // it), Orcas (Bea 100 + Eva 0). Dani has no club.
    EXPECT_THAT(clubText(in, std::nullopt, 3),
                ElementsAre("1 Delfines 190 (Ana Carlos )", "2 Orcas 100 (Bea Eva )"));
    // Best 1 overall: 100 each and the same best score: a shared place, by name.
    EXPECT_THAT(clubText(in, std::nullopt, 1),
                ElementsAre("1 Delfines 100 (Ana )", "1 Orcas 100 (Bea )"));
    // DIN, best 2: Delfines 50+30 = 80, Orcas 60+0 = 60.
    EXPECT_THAT(clubText(in, 0, 2),
                ElementsAre("1 Delfines 80 (Ana Carlos )", "2 Orcas 60 (Bea Eva )"));
    // STA, best 2: 40 each; Bea's 40 beats Carlos's 30 as the best single score.
    EXPECT_THAT(clubText(in, 2, 2),
                ElementsAre("1 Orcas 40 (Bea Eva )", "2 Delfines 40 (Carlos Ana )"));
    // Women only.
    EXPECT_THAT(clubText(in, std::nullopt, 3, {'F', std::nullopt}),
                ElementsAre("1 Delfines 100 (Ana )", "1 Orcas 100 (Bea Eva )"));
}

TEST(Rankings, PodiumGivesThreePlacesPerDisciplineAndSexWithEqualPointsSharing) {
    RankingInput in = sample();
    in.athletes[2].points[0] = 60; // Carlos and Fede share second place in DIN
    RankedAthlete extra = in.athletes[2];
    extra.id = 6;
    extra.name = "Fede";
    extra.points = {60, 5, 1};
    in.athletes.push_back(extra);
    RankedAthlete fourth = extra;
    fourth.id = 7;
    fourth.name = "Gus";
    fourth.points = {10, 1, 1};
    in.athletes.push_back(fourth);
    const std::vector<PodiumGroup> groups = podium(in, std::nullopt);
    ASSERT_EQ(groups.size(), 6u);
    auto text = [&in](const PodiumGroup& g) {
        std::string out = in.codes[g.discipline] + " " + g.sex + ":";
        for (const PodiumEntry& e : g.entries)
            out += " " + std::to_string(e.place) + " " + in.athletes[e.athlete].name;
        return out;
    };
    EXPECT_EQ(text(groups[0]), "DIN F: 1 Bea 2 Ana"); // Eva has 0 points: no place
    EXPECT_EQ(text(groups[1]), "DIN M: 1 Dani 2 Carlos 2 Fede");
    EXPECT_EQ(text(groups[3]), "DNF M: 1 Carlos 2 Dani 3 Fede");
    EXPECT_EQ(groups[1].entries[1].mark, "m3");
    // Within a category, only its athletes.
    const auto masters = podium(in, Category{"Master", 0, 1900, 1986});
    EXPECT_EQ(text(masters[1]), "DIN M: 1 Carlos 1 Fede 3 Gus");
    EXPECT_EQ(masters[1].category, "Master");
}

class AthleteDetails : public DataFixture {
protected:
    std::int64_t comp = 0;
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA"});
        comp = addCompetition("Copa");
        dm->actualizar();
    }
    void details(std::int64_t part, const char* year, const char* nationality) {
        auto& q = dm->QParticipantes;
        ASSERT_TRUE(q.locate("id_part", Value{part}));
        q.edit();
        q.setValue("Nacimiento", Value{std::string(year)});
        q.setValue("Nacionalidad", Value{std::string(nationality)});
        q.post();
    }
};

TEST_F(AthleteDetails, ASecondCopysDetailsAreNeitherLostNorOverwrittenByStaleOnes) {
    addParticipant(1, "Ana", "F");
    addParticipant(2, "Bea", "F");
    details(1, "1990", "ESP");
    // Another copy of the program (here: the file written behind this copy's back) changes
    // Ana's nationality, then gives Bea a year while this copy's list has none for her.
    auto other = [this](const std::string& sql) { exec(sql); };
    other("update datos_participante set nacionalidad = 'FRA' where id_part = 1");
    other("insert into datos_participante values (" + std::to_string(comp) + ", 2, 1985, NULL)");
    // This copy changes only Ana's year: her nationality stays the other copy's.
    auto& q = dm->QParticipantes;
    ASSERT_TRUE(q.locate("id_part", Value{std::int64_t{1}}));
    q.edit();
    q.setValue("Nacimiento", Value{std::string("1991")});
    q.post();
    EXPECT_EQ(query("select nacimiento || ' ' || nacionalidad from datos_participante where "
                    "id_part = 1"),
              "1991 FRA");
    // Bea renumbered from this copy: the year the other copy gave her goes with her.
    ASSERT_TRUE(q.locate("id_part", Value{std::int64_t{2}}));
    q.edit();
    q.setValue("id_part", Value{std::int64_t{20}});
    q.post();
    EXPECT_EQ(query("select group_concat(id_part || ':' || nacimiento) from datos_participante "
                    "where id_part <> 1"),
              "20:1985");
}

TEST_F(AthleteDetails, KeptInTheirOwnTableMadeByTheFirstOneTyped) {
    addParticipant(1, "Ana", "F");
    addParticipant(2, "Bea", "F");
    EXPECT_FALSE(db::hasTable(dm->fdCon, "datos_participante"));
    details(1, "1990", "ESP");
    EXPECT_EQ(query("select id_part || ' ' || nacimiento || ' ' || nacionalidad || ' ' || "
                    "typeof(nacimiento) from datos_participante"),
              "1 1990 ESP integer");
    // A new athlete typed with a year; emptying both details removes the row.
    auto& people = dm->QParticipantes;
    people.append();
    people.setValue("id_part", Value{std::int64_t{3}});
    people.setValue("Nombre", Value{std::string("Carla")});
    people.setValue("Nacimiento", Value{std::string(" 2001 ")});
    people.post();
    EXPECT_EQ(query("select nacimiento from datos_participante where id_part = 3"), "2001");
    details(3, "", "");
    EXPECT_EQ(query("select count(*) from datos_participante where id_part = 3"), "0");
    // The participants' table keeps its shape.
    EXPECT_EQ(query("select count(*) from pragma_table_info('participantes')"), "6");
    // Read back with the participants, after a new opening too.
    dm->actualizar();
    ASSERT_TRUE(dm->QParticipantes.locate("id_part", Value{std::int64_t{1}}));
    EXPECT_EQ(dm->QParticipantes.asString("Nacimiento"), "1990");
    EXPECT_EQ(dm->QParticipantes.asString("Nacionalidad"), "ESP");
    // A new number takes its details with it; the name alone changes nothing of them.
    auto& q = dm->QParticipantes;
    q.edit();
    q.setValue("id_part", Value{std::int64_t{7}});
    q.post();
    q.edit();
    q.setValue("Nombre", Value{std::string("Ana María")});
    q.post();
    EXPECT_EQ(query("select id_part || ' ' || nacimiento from datos_participante"), "7 1990");
    // Deleting the athlete, then the competition, takes them away.
    details(2, "2001", "");
    q.remove();
    EXPECT_EQ(query("select group_concat(id_part) from datos_participante"), "7");
    dm->QCompeticiones.remove();
    EXPECT_EQ(query("select count(*) from datos_participante"), "0");
}

TEST_F(AthleteDetails, AWrongYearIsRefusedInSpanishAndNothingIsLost) {
    addParticipant(1, "Ana", "F");
    details(1, "1990", "ESP");
    for (const char* bad : {"2999", "noventa"}) {
        auto& q = dm->QParticipantes;
        q.edit();
        q.setValue("Nacimiento", Value{std::string(bad)});
        try {
            q.post();
            ADD_FAILURE() << bad << " was saved";
        } catch (const db::DbError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Participante 1 (Ana)"));
            EXPECT_THAT(e.what(),
                        HasSubstr(std::string(bad) == "2999" ? "en el futuro" : "no es un año"));
        }
        // The typing stays for the user to mend; the file keeps the year it had.
        EXPECT_TRUE(q.isEditing());
        EXPECT_EQ(q.asString("Nacimiento"), bad);
        q.cancel();
        EXPECT_EQ(query("select nacimiento from datos_participante"), "1990");
    }
    // A year another program stored as text is shown as it is, and does not stop other edits.
    exec("update datos_participante set nacimiento = 'noventa'");
    dm->actualizar();
    auto& q = dm->QParticipantes;
    EXPECT_EQ(q.asString("Nacimiento"), "noventa");
    q.edit();
    q.setValue("Equipo", Value{std::string("Orcas")});
    q.post();
    EXPECT_EQ(query("select nacimiento || ' ' || typeof(nacimiento) from datos_participante"),
              "noventa text");
    // Such an athlete is in no category.
    const RankingInput in = dm->datosRankings(Value{comp});
    ASSERT_EQ(in.athletes.size(), 1u);
    EXPECT_FALSE(in.athletes[0].birthYear);
}

TEST_F(AthleteDetails, ATableMadeInATransactionThatIsRolledBackLeavesTheListReadable) {
    addParticipant(1, "Ana", "F");
    {
        db::Transaction tx(dm->fdCon);
        details(1, "1990", "");
        EXPECT_TRUE(db::hasTable(dm->fdCon, "datos_participante"));
    } // rolled back
    EXPECT_FALSE(db::hasTable(dm->fdCon, "datos_participante"));
    dm->QParticipantes.refresh();
    ASSERT_EQ(dm->QParticipantes.recordCount(), 1);
    EXPECT_EQ(dm->QParticipantes.asString("Nacimiento"), "");
}

TEST_F(AthleteDetails, CategoriesAreDefaultsUntilSavedAndABadListSavesNothing) {
    exec("update competiciones set Fecha = '2024-05-04'");
    EXPECT_EQ(dm->categorias(Value{comp}), defaultCategories(2024));
    EXPECT_FALSE(db::hasTable(dm->fdCon, "categorias"));
    const std::vector<Category> mine{{"Junior", 0, 2006, 2024}, {"Absoluta F", 'F', 1900, 2024}};
    EXPECT_THAT(dm->guardarCategorias(Value{comp}, mine),
                ElementsAre(HasSubstr("«Junior» y «Absoluta F» se solapan")));
    EXPECT_EQ(dm->categorias(Value{comp}), mine);
    try {
        dm->guardarCategorias(Value{comp}, {{"Mal", 0, 2010, 2000}});
        ADD_FAILURE() << "a reversed range was saved";
    } catch (const db::DbError& e) {
        EXPECT_THAT(e.what(), HasSubstr("No se han guardado las categorías"));
    }
    EXPECT_EQ(dm->categorias(Value{comp}), mine);
    dm->guardarCategorias(Value{comp}, {});
    EXPECT_EQ(dm->categorias(Value{comp}), defaultCategories(2024));
}

TEST_F(AthleteDetails, RankingRowsAndTheClassificationWithinACategory) {
    addParticipant(1, "Ana", "F");
    addParticipant(2, "Bea", "F");
    addParticipant(3, "Carlos", "M");
    addParticipant(4, "Dani", "M");
    details(1, "2010", "");
    details(2, "1990", "");
    details(3, "2012", "");
    auto result = [this](const char* code, int part, const char* realised, const char* points) {
        exec("insert into resultados (id_comp, Cod_apnea, id_part, Unidades, Puntos) values (" +
             std::to_string(comp) + ", '" + code + "', " + std::to_string(part) + ", " + realised +
             ", " + points + ")");
    };
    result("DIN", 1, "100", "100");
    result("DIN", 2, "150", "150");
    result("DIN", 3, "120", "120");
    result("DIN", 4, "80", "80");
    result("STA", 1, "200", "-5"); // never below 0
    result("sta", 2, "300", "60");
    const RankingInput in = dm->datosRankings(Value{comp});
    EXPECT_THAT(in.codes, ElementsAre("DIN", "STA"));
    ASSERT_EQ(in.athletes.size(), 4u);
    EXPECT_EQ(in.athletes[0].points[1], std::optional<double>(0));
    EXPECT_EQ(in.athletes[1].marks[1], "05:00");
    EXPECT_EQ(in.athletes[1].marks[0], "150.00");
    EXPECT_FALSE(in.athletes[3].points[1]);
    EXPECT_EQ(in.athletes[2].birthYear, std::optional<int>(2012));

    // The classification page's filter: positions counted within what is shown.
    dm->calcularClasificacion("DIN");
    auto& q = dm->qClasificacion;
    q.setParam("codigo", Value{comp});
    q.setParam("apnea", Value{std::string("DIN")});
    q.open();
    auto shown = [&q] {
        std::vector<std::string> rows;
        for (q.first(); !q.eof(); q.next())
            rows.push_back(q.asString("orden") + " " + q.asString("Nombre"));
        return rows;
    };
    EXPECT_EQ(dm->filtroClasificacion("%"), "sexo like '%'");
    dm->setCategoriaClasificacion(Category{"Junior", 0, 2008, 2026});
    q.setFilter(dm->filtroClasificacion("%"));
    q.setFiltered(true);
    EXPECT_THAT(shown(), ElementsAre("1 Carlos", "2 Ana"));
    q.setFilter(dm->filtroClasificacion("F"));
    EXPECT_THAT(shown(), ElementsAre("1 Ana"));
    dm->setCategoriaClasificacion(std::nullopt);
    q.setFilter(dm->filtroClasificacion("%"));
    EXPECT_THAT(shown(), ElementsAre("1 Bea", "2 Carlos", "3 Ana", "4 Dani"));
}

} // namespace
} // namespace pelagor
