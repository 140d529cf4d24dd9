// The ranking files: the CSV lines and bytes of a club ranking, and the workbook read back.
#include "exchange/RankingExport.h"

#include "core/Text.h"
#include "core/TextFile.h"
#include "data/DataFixture.h"
#include "exchange/Workbook.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

namespace pelagor::exchange {
namespace {

using ::testing::ElementsAre;

// Ana and Bea share a team, and Bea has no STA points, so a club sum and an empty cell both
// appear. Marks are left blank because the tables only show points.
RankingInput clubs() {
    RankingInput in;
    in.codes = {"DIN", "STA"};
    auto add = [&in](std::int64_t id, const char* name, const char* team, double din,
                     std::optional<double> sta) {
        RankedAthlete a;
        a.id = id;
        a.name = name;
        a.team = team;
        a.sex = "F";
        a.points = {din, sta};
        a.marks = {"", ""};
        in.athletes.push_back(a);
    };
    add(1, "Ana", "=Orcas", 50.5, 10);
    add(2, "Bea", "=Orcas", 60, std::nullopt);
    add(3, "Cris", "Delfines; Madrid", 40, 40);
    return in;
}

TEST(RankingCsv, ClubAndOverallLinesKeepTheListsFormatRules) {
    const RankingInput in = clubs();
    // Orcas reaches 120.5 as Ana's 50.5 + 10 plus Bea's 60. "Mejor" is its best athlete, Ana at
    // 60.5. Cris alone gives Delfines 40 + 40 = 80.
    const RankingTable table = clubTable(in, clubRanking(in, {}, std::nullopt, 3));
    // Numbers with the regional separator (a comma here), as the other lists write them.
    EXPECT_THAT(rankingCsvLines({"Copa", "Clubes - Todos"}, table),
                ElementsAre("Copa", "Clubes - Todos", "Pos.;Club;Puntos;Mejor",
                            // A team that starts like a formula is kept as text.
                            "1;'=Orcas;\"120,5\";\"60,5\"", ";Ana;\"60,5\";", ";Bea;60;",
                            "2;\"Delfines; Madrid\";80;80", ";Cris;80;"));
    // The overall table is ordered by total: Cris 80, Ana 60.5, Bea 60. Bea's missing STA is left
    // as an empty field.
    const RankingTable overall = overallTable(in, overallRanking(in, {}));
    EXPECT_THAT(rankingCsvLines({"Copa"}, overall),
                ElementsAre("Copa", "Pos.;Nombre;Equipo;DIN;STA;Total",
                            "1;Cris;\"Delfines; Madrid\";40;40;80",
                            "2;Ana;'=Orcas;\"50,5\";10;\"60,5\"", "3;Bea;'=Orcas;60;;60"));
}

class RankingFiles : public test::DataFixture {};

TEST_F(RankingFiles, TheCsvFileIsWrittenWithItsMarkAndLineEndsAndTheWorkbookHasNumbers) {
    const RankingInput in = clubs();
    // Passing 0 instead of std::nullopt leaves only the DIN points, and 1 keeps one athlete per
    // club. Orcas then scores Bea's 60 over Ana's 50.5, and Delfines Cris' 40.
    const RankingTable table = clubTable(in, clubRanking(in, {}, 0, 1));
    std::string told;
    exportarRanking("Ranking_Clubes.csv", {"Copa"}, table,
                    [&told](const std::string& m) { told = m; });
    std::ifstream file(dataFolderFile("Ranking_Clubes.csv"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The file starts with the UTF-8 byte-order mark and ends every line with CR LF, including the
    // last.
    EXPECT_EQ(bytes, "\xEF\xBB\xBF"
                     "Copa\r\nPos.;Club;Puntos;Mejor\r\n1;'=Orcas;60;60\r\n;Bea;60;\r\n"
                     "2;\"Delfines; Madrid\";40;40\r\n;Cris;40;\r\n");
    EXPECT_NE(told.find("Ranking_Clubes.csv"), std::string::npos);

    addCompetition("Copa");
    const std::string path = dataFolderFile("Rankings.xlsx");
    exportarLibroRankings(*dm, "Rankings", {{"Clubes", table}}, path);
    // The sheet holds the column header row and the four table lines, with no title row. Its text
    // cells keep "=Orcas" without the apostrophe the CSV adds, and the points are stored as
    // numbers.
    const Workbook book = readSpreadsheet(path);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, "Clubes");
    ASSERT_EQ(sheet.rows.size(), 5u);
    EXPECT_EQ(sheet.rows[1][1].text, "=Orcas");
    EXPECT_EQ(sheet.rows[1][2].kind, Cell::Kind::Number);
    EXPECT_EQ(sheet.rows[1][2].number, 60);
    EXPECT_EQ(sheet.rows[2][1].text, "Bea");
}

} // namespace
} // namespace pelagor::exchange
