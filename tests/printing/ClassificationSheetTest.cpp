// The classification sheet on the recording canvas: titles, cells, the frame of an empty table.
#include "SheetFixtures.h"

#include "core/Regional.h"

#include <gtest/gtest.h>

namespace pelagor::printing::test {
namespace {

// Each case holds an optional discipline name, a category and the third title line it should
// produce.
struct TitleCase {
    std::optional<std::string> disciplineName;
    std::string category;
    std::string third;
};

// PrintTo gives gtest a readable case name, and an absent discipline name prints as "(none)".
void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.disciplineName.value_or("(none)") << ", " << c.category;
}

class ClassificationTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ClassificationTitles, ThirdLineNamesTheDisciplineAndCategoryOrSaysPrueba) {
    ClassificationSheet sheet = classification(2, GetParam().category);
    sheet.disciplineName = GetParam().disciplineName;
    RecordingCanvas canvas;
    imprimirClasificacion(canvas, sheet);
    const auto texts = canvas.texts();
    ASSERT_GE(texts.size(), 3u);
    // The first three texts drawn are the titles, in order.
    const std::vector<std::string> titles = {texts[0].text, texts[1].text, texts[2].text};
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Open Pelagor", "CLASIFICACIÓN", GetParam().third}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].style, kBoldItalic);
        EXPECT_EQ(texts[i].size, 100);
        // Each line is centred on the page.
        EXPECT_DOUBLE_EQ(texts[i].box.left + texts[i].box.right, canvas.pageWidth());
    }
}

// A missing discipline name gives "PRUEBA" instead of "name - (category)".
INSTANTIATE_TEST_SUITE_P(Disciplines, ClassificationTitles,
                         ::testing::Values(TitleCase{"Dinámica", "Masculina",
                                                     "Dinámica - (Masculina)"},
                                           TitleCase{"Estática", "Todos", "Estática - (Todos)"},
                                           TitleCase{std::nullopt, "Femenina", "PRUEBA"}));

struct PointsCase {
    std::string separator;
    std::optional<double> points;
    std::string shown;
};

void PrintTo(const PointsCase& c, std::ostream* os) {
    *os << "'" << c.separator << "' " << (c.points ? std::to_string(*c.points) : "(empty)");
}

// mSaved captures the regional settings when the fixture is built, and TearDown restores them so
// the separator change does not reach later tests.
class ClassificationPoints : public ::testing::TestWithParam<PointsCase> {
protected:
    void TearDown() override { setRegional(mSaved); }
    RegionalSettings mSaved = regional();
};

TEST_P(ClassificationPoints, PrintsTheShortestFormWithTheRegionalSeparatorOrNothing) {
    RegionalSettings settings = regional();
    settings.decimalSeparator = GetParam().separator;
    setRegional(settings);
    ClassificationSheet sheet = classification(1);
    sheet.rows[0].puntos = GetParam().points;
    RecordingCanvas canvas;
    imprimirClasificacion(canvas, sheet);

    const CanvasCall header = onlyText(canvas, "Puntos");
    const auto texts = canvas.texts();
    // The points cell must sit exactly under the Puntos header's box and be centred.
    const CanvasCall& cell = texts.back(); // the last cell of the only row
    EXPECT_EQ(cell.text, GetParam().shown);
    EXPECT_EQ(cell.box.left, header.box.left);
    EXPECT_EQ(cell.box.right, header.box.right);
    EXPECT_EQ(cell.align, Align::Center);
}

// Shortest form means 87.5 keeps its one decimal with the chosen separator, 100.0 prints as "100",
// and no points leaves the cell empty.
INSTANTIATE_TEST_SUITE_P(Separators, ClassificationPoints,
                         ::testing::Values(PointsCase{",", 87.5, "87,5"},
                                           PointsCase{".", 87.5, "87.5"},
                                           PointsCase{",", 100.0, "100"},
                                           PointsCase{",", std::nullopt, ""}));

TEST(ClassificationSheet, RowsArePositionedInOrderAndALongNameWidensItsColumn) {
    ClassificationSheet sheet = classification(3);
    sheet.rows[1].nombre = "María de los Ángeles Fernández";
    RecordingCanvas canvas;
    imprimirClasificacion(canvas, sheet);
    // For each row, its position number must be the text drawn just before its name, so rows come
    // out as 1, 2, 3.
    for (int i = 0; i < 3; ++i) {
        const CanvasCall name = onlyText(canvas, sheet.rows[static_cast<std::size_t>(i)].nombre);
        const auto texts = canvas.texts();
        const auto at = std::find_if(texts.begin(), texts.end(),
                                     [&](const CanvasCall& c) { return c.text == name.text; });
        ASSERT_NE(at, texts.begin());
        EXPECT_EQ((at - 1)->text, std::to_string(i + 1));
    }
    // Team, mark and points move right by the width of the long name (30 characters at 45).
    RecordingCanvas shortNames;
    imprimirClasificacion(shortNames, classification(3));
    // The default names are taken as 10 characters, so the shift is 20 × 45 = 900.
    EXPECT_DOUBLE_EQ(onlyText(canvas, "Equipo").box.left - onlyText(shortNames, "Equipo").box.left,
                     (30 - 10) * 45);
}

TEST(ClassificationSheet, EmptyTableIsClosedOnTheLineUnderTheColumnTitles) {
    RecordingCanvas canvas;
    const ClassificationSheet sheet = classification(0);
    imprimirClasificacion(canvas, sheet);
    // With no rows, the third title is "PRUEBA" and each column label is drawn exactly once.
    EXPECT_EQ(canvas.texts()[2].text, "PRUEBA");
    for (const char* label : {"Nombre", "Equipo", "Marca", "Puntos"})
        EXPECT_EQ(textsEqual(canvas, label).size(), 1u) << label;

    const auto across = horizontals(canvas);
    // There are three horizontal lines: top, under the labels and bottom. The bottom one lies on
    // the line under the labels, and each of the seven verticals runs from the top line to it.
    ASSERT_EQ(across.size(), 3u);
    EXPECT_EQ(across[2].y1, across[1].y1); // bottom line on the line under the labels
    const auto down = verticals(canvas);
    ASSERT_EQ(down.size(), 7u);
    for (const auto& line : down) {
        EXPECT_EQ(line.y1, across[0].y1);
        EXPECT_EQ(line.y2, across[2].y1);
    }
    // The left line is 10 units left of where the horizontal lines start.
    EXPECT_EQ(down.front().x1, 290);
    // The right line sits 300 units in from the page's right edge.
    EXPECT_EQ(down.back().x1, canvas.pageWidth() - 300);
}

TEST(ClassificationSheet, FrameClosesTenUnitsAboveTheLastRowsBottom) {
    RecordingCanvas canvas;
    imprimirClasificacion(canvas, classification(2));
    const auto across = horizontals(canvas);
    ASSERT_EQ(across.size(), 5u); // head, under the labels, one per row, bottom
    const CanvasCall last = onlyText(canvas, athleteName(2));
    EXPECT_EQ(across[3].y1, last.box.top); // a row's line runs along its top
    // The bottom rule lies 10 units above the bottom of the last row's text box.
    EXPECT_EQ(across[4].y1, last.box.bottom - 10);
    EXPECT_EQ(across[2].y1 - across[1].y1, 10); // two lines 10 apart close the head
}

} // namespace
} // namespace pelagor::printing::test
