// The printed start list on the recording canvas: shading, columns, frame.
#include "SheetFixtures.h"

#include <gtest/gtest.h>

namespace pelagor::printing::test {
namespace {

TEST(StartListSheet, ShadesTheRowsOfEvenGroupsOnlyAndRulesThePauseRow) {
    // Six groups of two, a pause row after group 3.
    const StartListSheet sheet = startList(12, 2, "DIN", {3});
    RecordingCanvas canvas;
    imprimirStartList(canvas, sheet);

    std::vector<std::string> shaded;
    for (const auto& fill : canvas.fills()) {
        EXPECT_EQ(fill.color, 0xFFEEEEEEu);
        for (const auto& text : canvas.texts())
            if (text.box.left > fill.box.left && text.box.top + 5 == fill.box.top &&
                text.text.starts_with("Atleta"))
                shaded.push_back(text.text);
    }
    EXPECT_EQ(shaded, (std::vector<std::string>{athleteName(3), athleteName(4), athleteName(7),
                                                athleteName(8), athleteName(11), athleteName(12)}));
    // Every row is ruled, the pause row too: two lines around the column titles, one per row.
    EXPECT_EQ(horizontals(canvas).size(), 2 + sheet.rows.size());
}

TEST(StartListSheet, ShadingStartsFiveBelowTheRowAndItsLineIsDrawnOverIt) {
    RecordingCanvas canvas;
    imprimirStartList(canvas, startList(3, 2)); // group 2 is athlete 3 alone
    const auto& calls = canvas.calls();
    const CanvasCall row = onlyText(canvas, athleteName(3));
    int fills = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != CanvasCall::Kind::Fill) continue;
        ++fills;
        const Rect shade = calls[i].box;
        EXPECT_EQ(shade.top, row.box.top + 5);
        EXPECT_EQ(shade.height(), row.box.height());
        // The row's line, 5 units above the shading's bottom, comes later.
        const double lineY = shade.bottom - 5;
        EXPECT_TRUE(std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end(), [&](const CanvasCall& c) {
                return c.kind == CanvasCall::Kind::Line && c.y1 == lineY && c.y2 == lineY &&
                       c.x1 == shade.left && c.x2 == shade.right;
            }));
    }
    EXPECT_EQ(fills, 1);
}

struct ThirdColumnCase {
    std::string code;
    std::string title;
    std::string firstCell;
};

void PrintTo(const ThirdColumnCase& c, std::ostream* os) {
    *os << c.code;
}

class StartListThirdColumn : public ::testing::TestWithParam<ThirdColumnCase> {};

TEST_P(StartListThirdColumn, ShowsTimeForTimedDisciplinesAndDistanceOtherwise) {
    RecordingCanvas canvas;
    imprimirStartList(canvas, startList(1, 1, GetParam().code));
    const CanvasCall name = onlyText(canvas, "Nombre");
    const CanvasCall title = onlyText(canvas, GetParam().title);
    EXPECT_EQ(title.box.left, name.box.right);
    const CanvasCall athlete = onlyText(canvas, athleteName(1));
    const CanvasCall cell = onlyText(canvas, GetParam().firstCell);
    EXPECT_EQ(cell.box.left, title.box.left);
    EXPECT_EQ(cell.box.top, athlete.box.top);
    EXPECT_EQ(cell.align, Align::Center);
    // The other one of distance and time is not printed at all.
    EXPECT_TRUE(textsEqual(canvas, GetParam().firstCell == "50" ? "04:05" : "50").empty());
}

INSTANTIATE_TEST_SUITE_P(Disciplines, StartListThirdColumn,
                         ::testing::Values(ThirdColumnCase{"STA", "Tiempo", "04:05"},
                                           ThirdColumnCase{"est", "Tiempo", "04:05"},
                                           ThirdColumnCase{"DIN", "Marca", "50"}));

class StartListFrame : public ::testing::TestWithParam<int> {};

TEST_P(StartListFrame, VerticalsSpanTheTableAndTheTopLineLiesFiveAbove) {
    const int athletes = GetParam();
    RecordingCanvas canvas;
    imprimirStartList(canvas, startList(athletes));
    EXPECT_EQ(onlyText(canvas, "Prueba: Open Pelagor").style, kBoldItalic);
    EXPECT_EQ(onlyText(canvas, "Start List Dinámica").style, kBoldItalic);

    const auto across = horizontals(canvas);
    ASSERT_EQ(across.size(), 2u + static_cast<std::size_t>(athletes));
    const auto down = verticals(canvas);
    ASSERT_EQ(down.size(), 7u);
    const CanvasCall head = onlyText(canvas, "Nombre");
    EXPECT_EQ(head.style, kBold);
    for (const auto& line : down) {
        EXPECT_EQ(line.y1, head.box.top);
        EXPECT_EQ(line.y1, across.front().y1 + 5);
        EXPECT_EQ(line.y2, across.back().y1);
    }
    // The column titles lie between the first two lines.
    EXPECT_EQ(head.box.bottom, across[1].y1);
    EXPECT_EQ(down.front().x1, across.front().x1);
    EXPECT_EQ(down.back().x1, across.front().x2);
    // The table is centred on the page.
    EXPECT_DOUBLE_EQ(across.front().x1 + across.front().x2, canvas.pageWidth());
}

INSTANTIATE_TEST_SUITE_P(EmptyAndShort, StartListFrame, ::testing::Values(0, 3));

} // namespace
} // namespace pelagor::printing::test
