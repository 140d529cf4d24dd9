// The ranking sheets and the diplomas on a recording canvas: titles on every page, the table
// within the page, bold club rows, and one framed landscape page per diploma.
#include "printing/ImpresionRankings.h"
#include "printing/RecordingCanvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelagor::printing {
namespace {

using ::testing::Contains;

// A club ranking of `clubs` clubs of three athletes each, in `codes` disciplines.
RankingSheet clubs(int count) {
    // Athletes are grouped three per club by i / 3 + 1, so athletes 1 to 3 form Club 1 and 4 to 6
    // form Club 2. Points fall by one from 100.
    RankingInput in;
    in.codes = {"DIN"};
    for (int i = 0; i < count * 3; ++i) {
        RankedAthlete a;
        a.id = i + 1;
        a.name = "Atleta " + std::to_string(i + 1);
        a.team = "Club " + std::to_string(i / 3 + 1);
        a.points = {100.0 - i};
        in.athletes.push_back(a);
    }
    return {{"Open Pelagor", "CLASIFICACIÓN POR CLUBES", "DIN - Todos"},
            clubTable(in, clubRanking(in, {}, 0, 3))};
}

// textsOnPage keeps only the texts recorded on the given page, in drawing order.
std::vector<std::string> textsOnPage(const RecordingCanvas& canvas, int page) {
    std::vector<std::string> out;
    for (const auto& call : canvas.texts())
        if (call.page == page) out.push_back(call.text);
    return out;
}

TEST(RankingSheet, LongTablesGoOnOverPagesWithTheirTitlesAndBoldClubRows) {
    RecordingCanvas canvas;
    // clubs(60) builds 180 athletes in 60 clubs.
    const RankingSheet sheet = clubs(60); // 240 rows
    imprimirRanking(canvas, sheet);
    ASSERT_GT(canvas.pageCount(), 1);
    // Every page must repeat the title and the "Club" text.
    for (int page = 0; page < canvas.pageCount(); ++page) {
        const auto texts = textsOnPage(canvas, page);
        EXPECT_THAT(texts, Contains("CLASIFICACIÓN POR CLUBES")) << page;
        EXPECT_THAT(texts, Contains("Club")) << page;
    }
    for (const auto& call : canvas.texts()) {
        // Club rows are bold, indented athlete rows are not, and no text may reach the page's
        // bottom edge.
        if (call.text == "Club 7") {
            EXPECT_TRUE(call.style.bold);
        }
        if (call.text == "    Atleta 19") {
            EXPECT_FALSE(call.style.bold);
        }
        EXPECT_LT(call.box.bottom, canvas.pageHeight());
    }
}

TEST(RankingSheet, AWideOverallTableShrinksToThePageWidth) {
    RankingInput in;
    // Fourteen discipline columns and very long names force the table to shrink so that every line
    // ends at least 290 from the right edge.
    for (int d = 0; d < 14; ++d)
        in.codes.push_back("DISCIPLINA" + std::to_string(d));
    RankedAthlete a;
    a.id = 1;
    a.name = "Una atleta con un nombre francamente largo";
    a.team = "Club de apnea de nombre muy largo";
    a.points.assign(in.codes.size(), 100.5);
    in.athletes.push_back(a);
    const RankingSheet sheet{{"Open", "CLASIFICACIÓN GENERAL", "Todos"},
                             overallTable(in, overallRanking(in, {}))};
    RecordingCanvas canvas;
    imprimirRanking(canvas, sheet);
    double right = 0;
    for (const auto& line : canvas.lines())
        right = std::max({right, line.x1, line.x2});
    EXPECT_LE(right, canvas.pageWidth() - 290);
    // "1407" is the overall total, 14 × 100.5.
    EXPECT_THAT(textsOnPage(canvas, 0), Contains("1407"));
}

TEST(Diplomas, OnePageEachWithItsFrameNamePlaceAndMark) {
    std::vector<Diploma> diplomas;
    for (int place = 1; place <= 3; ++place)
        diplomas.push_back({"Open Pelagor", "04/05/2026", "Madrid", "Dinámica con aletas",
                            "Femenina", "Atleta " + std::to_string(place), "Orcas",
                            std::to_string(200 - place) + ".00", place});
    // Passing the A4 height as the width and the A4 width as the height gives landscape pages.
    RecordingCanvas canvas(RecordingCanvas::kA4Height, RecordingCanvas::kA4Width);
    imprimirDiplomas(canvas, diplomas);
    ASSERT_EQ(canvas.pageCount(), 3);
    // Expected place wording for places 1 to 3, one per page.
    const char* places[] = {"por obtener el 1.er puesto", "por obtener el 2.º puesto",
                            "por obtener el 3.er puesto"};
    for (int page = 0; page < 3; ++page) {
        const auto texts = textsOnPage(canvas, page);
        EXPECT_THAT(texts, Contains("Atleta " + std::to_string(page + 1)));
        EXPECT_THAT(texts, Contains(places[page]));
        // The marks are 200 minus the place: 199.00, 198.00 and 197.00.
        EXPECT_THAT(texts, Contains("Marca: " + std::to_string(199 - page) + ".00"));
        EXPECT_THAT(texts, Contains("Madrid, 04/05/2026"));
        int bands = 0;
        // Only fills on this page are counted, and four of them make the frame.
        for (const auto& fill : canvas.fills())
            bands += fill.page == page;
        EXPECT_EQ(bands, 4); // the frame
    }
    // Every text inside the frame.
    for (const auto& call : canvas.texts()) {
        EXPECT_GT(call.box.left, 0);
        EXPECT_LT(call.box.right, canvas.pageWidth());
        EXPECT_LT(call.box.bottom, canvas.pageHeight());
    }
}

} // namespace
} // namespace pelagor::printing
