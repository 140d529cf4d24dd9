// The start-list timing parameters in StartList.ini: defaults, round trip, bad values, limits.
#include "core/StartListParams.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Regional.h"

#include "FileHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pelagor {
namespace {

class StartListParamsTest : public ::testing::Test {
protected:
    void SetUp() override { setRegional(RegionalSettings{}); } // "," and 8:30:00
    void TearDown() override { setRegional(RegionalSettings{}); }

    // Loads the section "3-DIN" of a file holding `body` under that header.
    static StartListParams loadFrom(const std::string& body) {
        test::writeBytes("StartList.ini", "[3-DIN]\r\n" + body);
        return loadStartListParams(IniFile("StartList.ini"), "3-DIN");
    }

    test::TempDir mDir;
};

TEST_F(StartListParamsTest, MissingFileSectionOrKeysGiveTheFileDefaults) {
    StartListParams expected;
    expected.horaInicio = makeTime(8, 30);
    expected.tiempoCalentamiento = makeTime(0, 45);
    expected.tiempoIntento1 = makeTime(0, 10);
    expected.tiempoIntento2 = makeTime(0, 8);
    expected.posicion = 100;
    expected.simultaneo = 1;
    expected.pausaCada = makeTime(1, 45);
    expected.duracion = makeTime(0, 30);
    EXPECT_EQ(loadStartListParams(IniFile("StartList.ini"), "3-DIN"), expected);
    EXPECT_EQ(startListFileDefaults(), expected);

    // A section holding only the first attempt.
    expected.horaInicio = makeTime(9, 15);
    EXPECT_EQ(loadFrom("horaInicio=9:15\r\n"), expected);
}

TEST_F(StartListParamsTest, SavedSetReadsBackAndLeavesOtherSectionsAlone) {
    test::writeBytes("StartList.ini", "[3-STA]\r\nhoraInicio=8:30:00\r\n\r\n"
                                      "[3-DIN]\r\nnota=piscina 2\r\n\r\n"
                                      "[4-DIN]\r\nhoraInicio=11:00:00\r\n");
    StartListParams p;
    p.horaInicio = makeTime(8, 30);
    p.tiempoCalentamiento = makeTime(0, 45);
    p.tiempoIntento1 = makeTime(0, 10, 30);
    p.tiempoIntento2 = makeTime(0, 0);
    p.posicion = 12;
    p.simultaneo = 3;
    p.pausaCada = makeTime(1, 45);
    p.duracion = makeTime(23, 59, 59);
    {
        IniFile ini("StartList.ini");
        saveStartListParams(ini, seccionParametros(3, "DIN"), p);
        ini.save();
    }
    EXPECT_EQ(test::readBytes("StartList.ini"), "[3-STA]\r\nhoraInicio=8:30:00\r\n\r\n"
                                                "[3-DIN]\r\nnota=piscina 2\r\n"
                                                "horaInicio=8:30:00\r\n"
                                                "tiempoCalentamiento=0:45:00\r\n"
                                                "tiempoIntento1=0:10:30\r\n"
                                                "tiempoIntento2=0:00:00\r\n"
                                                "posicion=12\r\n"
                                                "pausaCada=1:45:00\r\n"
                                                "duracion=23:59:59\r\n"
                                                "simultaneo=3\r\n\r\n"
                                                "[4-DIN]\r\nhoraInicio=11:00:00\r\n");
    EXPECT_EQ(loadStartListParams(IniFile("StartList.ini"), "3-DIN"), p);

    // Another regional time form reads back too, and so do its own saves.
    RegionalSettings r;
    r.timeSeparator = ".";
    r.longTimeLeadingZero = true;
    setRegional(r);
    EXPECT_EQ(loadStartListParams(IniFile("StartList.ini"), "3-DIN"), p);
    p.horaInicio = makeTime(7, 5, 9);
    IniFile ini("StartList.ini");
    saveStartListParams(ini, "3-DIN", p);
    ini.save();
    EXPECT_EQ(IniFile("StartList.ini").readString("3-DIN", "horaInicio", ""), "07.05.09");
    EXPECT_EQ(loadStartListParams(IniFile("StartList.ini"), "3-din"), p);
}

TEST_F(StartListParamsTest, ReadsHoursAloneOrWithMinutes) {
    const StartListParams p = loadFrom("horaInicio=9\r\npausaCada=2:05\r\nduracion=0:20:30\r\n");
    EXPECT_EQ(p.horaInicio, makeTime(9, 0));
    EXPECT_EQ(p.pausaCada, makeTime(2, 5));
    EXPECT_EQ(p.duracion, makeTime(0, 20, 30));
}

TEST_F(StartListParamsTest, AValueThatIsNoTimeOrNumberIsNamedInTheError) {
    const struct {
        const char* line;
        const char* text;
    } cases[] = {{"horaInicio=8h30", "«8h30»"},
                 {"tiempoIntento1=00::30", "«00::30»"},
                 {"duracion=25:00", "«25:00»"},
                 {"tiempoCalentamiento=", "«»"},
                 {"posicion=cien", "«cien» no es un número"},
                 {"simultaneo=2 carriles", "«2 carriles»"}};
    for (const auto& c : cases) {
        try {
            loadFrom(std::string(c.line) + "\r\n");
            ADD_FAILURE() << c.line << " was read";
        } catch (const ConversionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST_F(StartListParamsTest, NumbersAreBroughtWithinThePageLimits) {
    const struct {
        const char* posicion;
        const char* simultaneo;
        int posicionRead, simultaneoRead;
    } cases[] = {{"1", "0", 2, 1},     {"250", "11", 100, 10}, {"-3", "-1", 2, 1},
                 {"7,9", "2,5", 7, 2}, {"2", "10", 2, 10},     {"1e3", "1E300", 100, 10},
                 {"100", "1", 100, 1}};
    for (const auto& c : cases) {
        const StartListParams p = loadFrom(std::string("posicion=") + c.posicion +
                                           "\r\nsimultaneo=" + c.simultaneo + "\r\n");
        EXPECT_EQ(p.posicion, c.posicionRead) << c.posicion;
        EXPECT_EQ(p.simultaneo, c.simultaneoRead) << c.simultaneo;
    }
}

} // namespace
} // namespace pelagor
