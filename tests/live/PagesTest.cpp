// The pages as HTML: escaping, the empty cases, the snapshot of every discipline kind read from
// a real file, and the first page's links.
#include "live/Pages.h"
#include "live/Snapshot.h"

#include "data/DataFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>
#include <set>

namespace pelagor::live {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::set<std::string> links(const std::string& html) {
    std::set<std::string> out;
    const std::regex href("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href);
         it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

// Every text a user or another program can type, hostile.
Snapshot hostileSnapshot() {
    const std::string bad = "<script>alert('x')</script>";
    Snapshot s;
    s.version = 7;
    s.hasCompetition = true;
    s.competition = bad;
    s.place = "\"><img src=x onerror=alert(1)>";
    s.date = bad;
    DisciplineView d;
    d.code = "<b>";
    d.name = bad;
    StartRow row;
    row.order = "1";
    row.name = bad;
    row.announced = bad;
    row.warmUp = bad;
    row.call = bad;
    row.top = "\"><script>";
    row.topMs = 36000000;
    d.startList = {row};
    ResultRow r;
    r.part = 1;
    r.name = bad;
    r.team = bad;
    r.announced = r.realised = r.penalty = r.points = bad;
    r.card = "\"><script>";
    r.codes = bad;
    r.remarks = "'; alert(1); '";
    d.results = {r};
    d.classification = {{1, bad, bad, bad, bad, bad}};
    s.disciplines = {d};
    s.rankings = {{bad, {bad, "Total"}, {false, true}, {{{bad, bad}, true}, {{bad, bad}, false}}}};
    return s;
}

TEST(LivePages, EscapeHtmlTurnsEveryMarkupCharacterIntoAnEntity) {
    EXPECT_EQ(escapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(escapeHtml("Núñez · 3×"), "Núñez · 3×");
}

TEST(LivePages, EveryTextOfEveryPageIsShownAsTextNeverAsMarkup) {
    const Snapshot s = hostileSnapshot();
    for (const PageInfo& p : pages()) {
        SCOPED_TRACE(std::string(p.path));
        const std::string html = renderPage(s, p.page);
        // The page's own script is the only one.
        EXPECT_EQ(count(html, "<script"), 1u);
        EXPECT_EQ(count(html, "<img"), 0u);
        EXPECT_EQ(count(html, "<b>"), 0u);
        EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    }
    // The attribute values (the top's time, the card's class) cannot be left either.
    const std::string start = renderPage(s, Page::StartLists);
    EXPECT_NE(start.find("data-hora=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
    const std::string results = renderPage(s, Page::Results);
    EXPECT_NE(results.find("class=\"tarjeta &quot;&gt;&lt;script&gt;\""), std::string::npos);
    EXPECT_NE(results.find("&#39;; alert(1); &#39;"), std::string::npos);
}

TEST(LivePages, EveryPageLinksEveryOtherPageAndHoldsNothingFromOutside) {
    const Snapshot none{};
    Snapshot empty;
    empty.hasCompetition = true;
    empty.competition = "Copa";
    std::set<std::string> all;
    for (const PageInfo& p : pages())
        all.insert(std::string(p.path));
    for (const Snapshot* s : {&none, static_cast<const Snapshot*>(&empty)})
        for (const PageInfo& p : pages()) {
            const std::string html = renderPage(*s, p.page);
            EXPECT_EQ(links(html), all) << p.path;
            EXPECT_EQ(html.find("http"), std::string::npos) << p.path;
            EXPECT_EQ(html.find(" src="), std::string::npos) << p.path;
            EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
            EXPECT_NE(html.find("lang=\"es\""), std::string::npos);
        }
    EXPECT_NE(renderPage(none, Page::Results).find("No hay ninguna competición abierta"),
              std::string::npos);
    EXPECT_NE(renderPage(empty, Page::StartLists).find("aún no tiene modalidades"),
              std::string::npos);
    Snapshot bare = empty;
    bare.disciplines.push_back({"DIN", "Dinámica sin aletas", false, {}, {}, {}, {}});
    EXPECT_NE(renderPage(bare, Page::StartLists).find("Aún no hay marcas anunciadas"),
              std::string::npos);
    EXPECT_NE(renderPage(bare, Page::Results).find("Aún no hay resultados"), std::string::npos);
    EXPECT_NE(renderPage(bare, Page::Classification).find("Aún no hay clasificación"),
              std::string::npos);
}

TEST(LivePages, TheStatusSaysTheVersionAndTheClock) {
    Snapshot s;
    s.version = 42;
    EXPECT_EQ(renderStatus(s, 37800000), "{\"version\":42,\"reloj\":37800000}");
    EXPECT_EQ(findPage("/resultados")->page, Page::Results);
    EXPECT_EQ(findPage("/resultados/"), nullptr);
    EXPECT_EQ(findPage("/../resultados"), nullptr);
}

// A competition read from a real file: a distance discipline and the two timed ones, with
// results of every outcome, one not entered yet, and a penalty code that disqualifies.
class LiveSnapshot : public test::DataFixture {};

TEST_F(LiveSnapshot, EveryDisciplineKindIsReadWithItsStartListResultsAndClassification) {
    setCatalogue({"DIN", "STA", "EST"});
    const auto id = addCompetition("Copa <Invierno>");
    exec("update competiciones set Lugar = 'Piscina', Fecha = '2026-12-13'");
    // A new competition takes every discipline of the catalogue.
    dm->actualizar();
    addParticipant(1, "Ana", "F");
    addParticipant(2, "Bea <b>", "F");
    addParticipant(3, "Carla", "F");
    const std::string c = std::to_string(id);
    exec("insert into marcas values (" + c + ", 1, 'DIN', 100, 0, 0), (" + c +
         ", 2, 'DIN', 75, 0, 0), (" + c + ", 3, 'DIN', 50, 0, 0), (" + c +
         ", 1, 'STA', NULL, 5, 30), (" + c + ", 2, 'STA', NULL, 4, 0)");
    // Marca_anunciada, Tiempo, Unidades, Penal, Puntos, Observaciones, Resultado
    exec("insert into resultados (id_comp, Cod_apnea, id_part, Marca_anunciada, Tiempo, Unidades, "
         "Penal, Puntos, Observaciones, Resultado) values "
         "(" +
         c +
         ", 'DIN', 1, 100, 0, 101.5, 0, 101.5, NULL, 1),"
         "(" +
         c +
         ", 'DIN', 2, 75, 0, 60, 0, 0, 'Salida tarde', 0),"
         "(" +
         c +
         ", 'DIN', 3, 50, 0, 0, 0, 0, NULL, NULL),"
         "(" +
         c +
         ", 'STA', 1, 0, 330, 345, 2, 343, NULL, 1),"
         "(" +
         c + ", 'STA', 2, 0, 240, 0, 0, 0, NULL, -1)");
    const Snapshot s = buildSnapshot(*dm);
    ASSERT_TRUE(s.hasCompetition);
    EXPECT_EQ(s.competition, "Copa <Invierno>");
    EXPECT_EQ(s.place, "Piscina");
    ASSERT_EQ(s.disciplines.size(), 3u);
    const DisciplineView& din = s.disciplines[0];
    const DisciplineView& est = s.disciplines[1];
    const DisciplineView& sta = s.disciplines[2];
    EXPECT_EQ(din.code, "DIN");
    EXPECT_EQ(din.name, "Nombre DIN");
    EXPECT_FALSE(din.timed);
    EXPECT_TRUE(est.timed);
    EXPECT_TRUE(sta.timed);

    // Start order by announcement, with its times; a discipline without announcements is empty.
    ASSERT_EQ(din.startList.size(), 3u);
    EXPECT_EQ(din.startList[0].name, "Carla");
    EXPECT_EQ(din.startList[2].name, "Ana");
    EXPECT_EQ(din.startList[0].announced, "50");
    EXPECT_LT(din.startList[0].topMs, din.startList[1].topMs);
    EXPECT_EQ(din.startList[0].top, formatHHNN(din.startList[0].topMs));
    EXPECT_TRUE(est.startList.empty());
    ASSERT_EQ(sta.startList.size(), 2u);
    EXPECT_EQ(sta.startList[0].name, "Bea <b>");
    EXPECT_EQ(sta.startList[0].announced, "04:00");

    // Only the results entered; a distance in metres, a time in minutes and seconds, the
    // outcome instead of a mark that did not count, and the card.
    ASSERT_EQ(din.results.size(), 2u);
    EXPECT_EQ(din.results[0].name, "Bea <b>");
    EXPECT_EQ(din.results[0].realised, "BO");
    EXPECT_EQ(din.results[0].card, "Roja");
    EXPECT_EQ(din.results[0].remarks, "Salida tarde");
    EXPECT_EQ(din.results[1].realised, "101.50");
    EXPECT_EQ(din.results[1].card, "Blanca");
    ASSERT_EQ(sta.results.size(), 2u);
    EXPECT_EQ(sta.results[1].realised, "05:45");
    EXPECT_EQ(sta.results[1].announced, "05:30");
    EXPECT_EQ(sta.results[1].card, "Amarilla");
    EXPECT_EQ(sta.results[0].realised, "NP");

    // Best points first.
    ASSERT_EQ(din.classification.size(), 2u);
    EXPECT_EQ(din.classification[0].name, "Ana");
    EXPECT_EQ(din.classification[0].position, 1);
    EXPECT_EQ(din.classification[1].position, 2);
    EXPECT_EQ(sta.classification[0].points, "343.00");

    // And the pages show them, escaped.
    const std::string results = renderPage(s, Page::Results);
    EXPECT_NE(results.find("Bea &lt;b&gt;"), std::string::npos);
    EXPECT_NE(results.find("05:45"), std::string::npos);
    EXPECT_EQ(results.find("Carla"), std::string::npos);

    // The rankings across the disciplines: overall (all, women, men), clubs, podium; Ana sums
    // her DIN and STA points.
    ASSERT_EQ(s.rankings.size(), 5u);
    EXPECT_EQ(s.rankings[0].title, "General");
    ASSERT_FALSE(s.rankings[0].rows.empty());
    const auto& first = s.rankings[0].rows[0].cells;
    EXPECT_NE(std::find(first.begin(), first.end(), "Ana"), first.end());
    EXPECT_EQ(first.back(), "444.5");
    EXPECT_TRUE(s.rankings[2].rows.empty()) << "no men";
    const std::string rankings = renderPage(s, Page::Rankings);
    EXPECT_NE(rankings.find("<h2>General femenina</h2>"), std::string::npos);
    EXPECT_NE(rankings.find("Aún no hay puntos."), std::string::npos);
    // A rule set that ranks by the performance itself has no sums: the page says why.
    dm->setRuleSet(db::Value{id}, "CMAS");
    const Snapshot cmas = buildSnapshot(*dm);
    EXPECT_TRUE(cmas.rankings.empty());
    EXPECT_NE(renderPage(cmas, Page::Rankings).find("no hay clasificación general"),
              std::string::npos);
}

TEST_F(LiveSnapshot, NoCompetitionAndAStartListThatCannotBeComputedStillGiveAPage) {
    Snapshot s = buildSnapshot(*dm);
    EXPECT_FALSE(s.hasCompetition);
    setCatalogue({"STA"});
    const auto id = addCompetition("Copa");
    const std::string c = std::to_string(id);
    dm->actualizar();
    addParticipant(1, "Ana");
    // Seconds out of range, as another program may store them.
    exec("insert into marcas values (" + c + ", 1, 'STA', NULL, 0, 75)");
    s = buildSnapshot(*dm);
    ASSERT_EQ(s.disciplines.size(), 1u);
    EXPECT_TRUE(s.disciplines[0].startList.empty());
    EXPECT_FALSE(s.disciplines[0].startListProblem.empty());
    EXPECT_NE(renderPage(s, Page::StartLists).find("No se puede calcular el orden de salida"),
              std::string::npos);
}

TEST_F(LiveSnapshot, TheStoreHandsOutEachSnapshotWithTheNextVersion) {
    SnapshotStore store;
    EXPECT_EQ(store.version(), 0u);
    const auto first = store.current();
    store.publish(buildSnapshot(*dm));
    store.publish(buildSnapshot(*dm));
    EXPECT_EQ(store.version(), 2u);
    // A reader keeps the snapshot it took while newer ones are published.
    EXPECT_EQ(first->version, 0u);
}

} // namespace
} // namespace pelagor::live
