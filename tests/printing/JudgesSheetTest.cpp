// The judges' sheet on the recording canvas: the gap, the columns, the centred table.
#include "SheetFixtures.h"

#include <gtest/gtest.h>

namespace pelagor::printing::test {
namespace {

// Each case holds a page width and the gap expected between the Nº and Nombre columns.
struct GapCase {
    double pageWidth;
    double gap;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << "page " << c.pageWidth;
}

class JudgesGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(JudgesGap, GrowsWithThePageWidth) {
    RecordingCanvas canvas(GetParam().pageWidth);
    imprimirJueces(canvas, startList(2));
    const CanvasCall order = onlyText(canvas, " Nº ");
    const CanvasCall name = onlyText(canvas, "Nombre");
    // The gap scales with the page width: 100 × 2480 / 4961 ≈ 49.99, checked to within 0.005.
    EXPECT_NEAR(name.box.left - order.box.right, GetParam().gap, 0.005);
    EXPECT_EQ(order.align, Align::Right);
}

INSTANTIATE_TEST_SUITE_P(PageWidths, JudgesGap,
                         ::testing::Values(GapCase{4961, 100}, GapCase{2480, 49.99}));

struct AnnouncedCase {
    std::string code;
    std::string shown;
};

void PrintTo(const AnnouncedCase& c, std::ostream* os) {
    *os << c.code;
}

class JudgesAnnounced : public ::testing::TestWithParam<AnnouncedCase> {};

TEST_P(JudgesAnnounced, ShowsTimeForTimedDisciplinesAndDistanceOtherwise) {
    RecordingCanvas canvas;
    imprimirJueces(canvas, startList(1, 1, GetParam().code));
    const CanvasCall header = onlyText(canvas, "M.A.");
    const CanvasCall cell = onlyText(canvas, GetParam().shown);
    EXPECT_EQ(cell.box.left, header.box.left);
    EXPECT_EQ(cell.box.right, header.box.right);
    EXPECT_EQ(cell.align, Align::Center);
    // The cell must also sit on the same row as the athlete's name.
    EXPECT_EQ(cell.box.top, onlyText(canvas, athleteName(1)).box.top);
}

// STA and Est both show the announced value as a time, while DIN shows a distance.
INSTANTIATE_TEST_SUITE_P(Disciplines, JudgesAnnounced,
                         ::testing::Values(AnnouncedCase{"STA", "04:05"},
                                           AnnouncedCase{"Est", "04:05"},
                                           AnnouncedCase{"DIN", "50"}));

TEST(JudgesSheet, NameColumnIsAsWideAsTheWidestNameAndTheTableIsCentred) {
    StartListSheet sheet = startList(2);
    sheet.rows[1][kNombre] = "Bartolomé de las Casas";
    RecordingCanvas canvas;
    imprimirJueces(canvas, sheet);
    const CanvasCall name = onlyText(canvas, "Nombre");
    // 22 characters at half the type size of 90.
    EXPECT_DOUBLE_EQ(name.box.width(), 22 * 45);
    // The remarks column is as wide again, plus the gap.
    EXPECT_DOUBLE_EQ(onlyText(canvas, "Observaciones").box.width(), 22 * 45 + 100);
    const auto across = horizontals(canvas);
    // x1 plus x2 equals the page width, so the table is centred horizontally.
    EXPECT_DOUBLE_EQ(across.front().x1 + across.front().x2, canvas.pageWidth());

    RecordingCanvas shortNames;
    imprimirJueces(shortNames, startList(2));
    const auto narrower = horizontals(shortNames);
    // Shorter names give a narrower table that is still centred on the page.
    EXPECT_LT(narrower.front().x2 - narrower.front().x1, across.front().x2 - across.front().x1);
    EXPECT_DOUBLE_EQ(narrower.front().x1 + narrower.front().x2, canvas.pageWidth());
}

TEST(JudgesSheet, EmptyListPrintsTitlesHeadersAndAFrameOneLineHigh) {
    RecordingCanvas canvas;
    imprimirJueces(canvas, startList(0));
    EXPECT_EQ(onlyText(canvas, "Prueba: Open Pelagor").style, kBoldItalic);
    EXPECT_EQ(onlyText(canvas, "Modalidad: Dinámica").style, kBoldItalic);
    // With no rows, the name column has no width.
    EXPECT_EQ(onlyText(canvas, "Nombre").box.width(), 0);
    EXPECT_EQ(onlyText(canvas, "Observaciones").box.width(), 100); // the gap alone

    const auto across = horizontals(canvas);
    ASSERT_EQ(across.size(), 2u);
    // " Nº ", "00:00" and one and a half times "00:00" at 45 a character, and five gaps.
    EXPECT_DOUBLE_EQ(across[0].x2 - across[0].x1, 4 * 45 + 5 * 45 + 7.5 * 45 + 5 * 100);
    const auto down = verticals(canvas);
    ASSERT_EQ(down.size(), 6u);
    const double lh0 = 1.25 * 108; // the height of "M" and a quarter
    for (const auto& line : down) {
        // Each vertical starts 5 below the top rule and ends on the second rule, one line height
        // of 135 lower.
        EXPECT_EQ(line.y1, across[0].y1 + 5);
        EXPECT_EQ(line.y2, across[1].y1);
        EXPECT_DOUBLE_EQ(line.y2 - line.y1, lh0);
    }
}

TEST(JudgesSheet, EveryRowIsRuledUnderItsTextAndTheFrameEndsAtTheLastRule) {
    RecordingCanvas canvas;
    imprimirJueces(canvas, startList(3));
    const auto across = horizontals(canvas);
    ASSERT_EQ(across.size(), 5u);
    const CanvasCall last = onlyText(canvas, athleteName(3));
    // The last rule runs 108 plus 10 below the top of the last row's text, and every vertical ends
    // on it.
    EXPECT_DOUBLE_EQ(across.back().y1, last.box.top + 108 + 10);
    for (const auto& line : verticals(canvas))
        EXPECT_EQ(line.y2, across.back().y1);
    // The realised and remarks columns stay empty: three texts a row.
    EXPECT_EQ(canvas.texts().size(), 2u + 5u + 3u * 3u);
}

} // namespace
} // namespace pelagor::printing::test
