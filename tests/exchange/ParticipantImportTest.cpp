// The import of an entry list from cells: the headers in Spanish or English, the spellings of
// sex and time, the lines refused with their reasons, the match with the athletes already
// registered, and the one transaction that writes all of it or nothing.
#include "exchange/ParticipantImport.h"

#include "data/DataFixture.h"
#include "db/DbError.h"
#include "support/ErrorOf.h"

#include <gtest/gtest.h>

namespace pelagor {
namespace {

using exchange::Cell;
using exchange::ImportField;
using exchange::ImportMode;
using exchange::Sheet;

// An empty string gives a default Cell rather than a Text cell holding "", so an empty text stands
// for an empty cell in every helper below.
Cell text(const std::string& t) {
    return t.empty() ? Cell{} : Cell{Cell::Kind::Text, t, 0};
}
// A number cell carries no text; only its value is read.
Cell number(double v) {
    return Cell{Cell::Kind::Number, "", v};
}
// Time cells hold a fraction of a day, as spreadsheets store them: 6.5 / 24 is six and a half
// hours, 390.0 / 86400 is six minutes thirty.
Cell timeCell(double days) {
    return Cell{Cell::Kind::Time, "", days};
}

Sheet sheetOf(std::vector<std::vector<Cell>> rows) {
    Sheet s;
    s.name = "Inscripciones";
    s.rows = std::move(rows);
    return s;
}
// Every string becomes a text cell; an empty string leaves that cell empty.
std::vector<Cell> line(std::initializer_list<std::string> cells) {
    std::vector<Cell> row;
    for (const auto& c : cells)
        row.push_back(text(c));
    return row;
}

// DIN gets a full name so that name can serve as a header. Two competitions are added, so the
// checks can show the second one's import leaves the first untouched. DNF is taken out of "Copa"
// only, so it stays in the catalogue but not in the competition.
class ParticipantImport : public test::DataFixture {
protected:
    // Id of "Copa", the competition the import writes to; every query below filters on it.
    std::int64_t comp = 0;
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA", "DNF"});
        exec("update tipos_pruebas set Nombre = 'Dinámica con aletas' where Codigo = 'DIN'");
        // Reopened so the query reflects the name just written by SQL.
        dm->qPruebas.close();
        dm->qPruebas.open();
        addCompetition("Otra");
        comp = addCompetition("Copa");
        exec("delete from Tipos_Apneas where id_comp = " + std::to_string(comp) +
             " and codigo = 'DNF'");
        dm->actualizar();
    }
    // The current competition's disciplines; headers and mark columns are matched against this
    // list.
    std::vector<exchange::ImportDiscipline> disciplines() {
        return exchange::competitionDisciplines(*dm);
    }
    // Layout detection, row planning and matching against the registered athletes are the steps
    // applyImport needs done first. Matching under the mode is what fills added, updated and
    // removed.
    exchange::ImportPlan plan(const Sheet& sheet, ImportMode mode = ImportMode::UpdateAndAdd) {
        const auto d = disciplines();
        auto p = exchange::planImport(sheet, exchange::detectLayout(sheet, d), d);
        exchange::matchCompetition(*dm, p, mode);
        return p;
    }
    // Plans and writes in one go, for tests that only look at the stored result.
    void import(const Sheet& sheet, ImportMode mode = ImportMode::UpdateAndAdd) {
        const auto p = plan(sheet, mode);
        exchange::applyImport(*dm, p, mode);
    }
    // One space-separated entry per athlete, with "-" for a missing sex, licence or team. The
    // expected strings show the query helper joining rows with ";".
    std::string athletes() {
        return query("select id_part || ' ' || Nombre || ' ' || ifnull(Sexo, '-') || ' ' || "
                     "ifnull(Licencia, '-') || ' ' || ifnull(Equipo, '-') from participantes "
                     "where id_comp = " +
                     std::to_string(comp) + " order by id_part");
    }
    // Unidades is "-" for timed disciplines, and minutes and seconds are written unpadded, e.g.
    // 6:30 or 0:0. Ordering by the code uses byte order, so "STA" sorts before "din".
    std::string marks() {
        return query("select id_part || ' ' || Cod_apnea || ' ' || ifnull(Unidades, '-') || ' ' "
                     "|| Minutos || ':' || Segundos from marcas where id_comp = " +
                     std::to_string(comp) + " order by id_part, Cod_apnea");
    }
    // The column is empty when the reason concerns the whole line, as with a repeated licence.
    static std::string refused(const exchange::ImportPlan& p) {
        std::string s;
        for (const auto& r : p.refused)
            s += std::to_string(r.line) + " [" + r.column + "] " + r.reason + "\n";
        return s;
    }
};

TEST_F(ParticipantImport, FindsTheColumnsFromSpanishOrEnglishHeaders) {
    const struct {
        std::vector<std::string> headers;
        // Captions name the target field: a discipline column reads "Marca DIN", whatever its
        // header said.
        std::vector<std::string> expected; // choiceCaption of each column
    } cases[] = {
        {{"Nombre", "Apellidos", "Sexo", "Licencia", "Equipo", "DIN", "STA"},
         {"Nombre", "Apellidos", "Sexo", "Licencia", "Equipo", "Marca DIN", "Marca STA"}},
        {{"Name", "Surname", "Gender", "Licence", "Club", "AP DIN (m)", "sta"},
         {"Nombre", "Apellidos", "Sexo", "Licencia", "Equipo", "Marca DIN", "Marca STA"}},
        {{"  NOMBRE ", "Last name", "Sex", "Nº Licencia", "Team", "Dinámica con aletas"},
         {"Nombre", "Apellidos", "Sexo", "Licencia", "Equipo", "Marca DIN"}},
        // A discipline the competition does not have, an unknown column, a repeated field.
        {{"Nombre", "DNF", "Talla", "Nombre"},
         {"Nombre", "(no importar)", "(no importar)", "(no importar)"}},
    };
    for (const auto& c : cases) {
        std::vector<Cell> header;
        for (const auto& h : c.headers)
            header.push_back(text(h));
        // A title line above the headers is passed over.
        const Sheet sheet = sheetOf({line({"Campeonato 2026"}), {}, header});
        const auto layout = exchange::detectLayout(sheet, disciplines());
        EXPECT_EQ(layout.headerRow, 2);
        std::vector<std::string> got;
        for (const auto& choice : layout.columns)
            got.push_back(exchange::choiceCaption(choice));
        EXPECT_EQ(got, c.expected) << c.headers[0];
    }
    // The three notes follow the columns left out, in order: DNF, Talla, then the second Nombre.
    const auto layout = exchange::detectLayout(
        sheetOf({line({"Nombre", "DNF", "Talla", "Nombre"})}), disciplines());
    ASSERT_EQ(layout.notes.size(), 3u);
    EXPECT_NE(layout.notes[0].find("«DNF» no es un dato"), std::string::npos) << layout.notes[0];
    EXPECT_NE(layout.notes[2].find("repite «Nombre»"), std::string::npos) << layout.notes[2];
    // When no header names a known field, the result is -1: no header row is found.
    EXPECT_EQ(exchange::detectLayout(sheetOf({line({"Dorsal", "Club"})}), disciplines()).headerRow,
              -1);
}

// "6.3" means six minutes thirty, like "6:30", while "6.305" is refused. A bare "7" is taken as
// minutes (420) but "390" as seconds. Hours are accepted only when zero, and seconds over 59
// ("6:75") are refused.
TEST_F(ParticipantImport, ReadsTheTimesOrganisersWrite) {
    const struct {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {
        {"6:30", 390},          {"06:30", 390},
        {"6'30''", 390},        {"6'30\"", 390},
        {"6’30”", 390},         {"6.30", 390},
        {"6,30", 390},          {"6.3", 390},
        {"390", 390},           {"7", 420},
        {"0:06:30", 390},       {"6'", 360},
        {"5:05", 305},          {"", std::nullopt},
        {"6:75", std::nullopt}, {"1:06:30", std::nullopt},
        {"seis", std::nullopt}, {"6:30:10:1", std::nullopt},
        {"-5", std::nullopt},   {"6.305", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange::parseAnnouncedSeconds(c.text), c.seconds) << c.text;
}

TEST_F(ParticipantImport, ReadsEachLineOrSaysWhyNot) {
    const Sheet sheet = sheetOf({
        line({"Nombre", "Apellidos", "Sexo", "Licencia", "Equipo", "DIN", "STA"}),
        line({"Ana", "Pérez; \"la Rápida\"", "F", "L-1", "Apnea Sur", "150", "6:30"}),
        {text("Bea"), text(""), text("Female"), text("L-2"), text(""), number(125.5),
         timeCell(6.5 / 24)}, // "6:30" typed into a spreadsheet: six hours and a half
        {text("Carlos"), text("Gil"), text("Male"), text(""), text(""), text("98,5 m"),
         timeCell(390.0 / 86400)},
        {},                                     // an empty line
        line({"Dani"}),                         // fewer columns
        line({"", "", "F", "", "", "100"}),     // no name
        line({"Eva", "", "X", "", "", "cien"}), // two reasons
        {text("Fran"), text(""), text("H"), text(""), text(""), text(""),
         Cell{Cell::Kind::Date, "", 46000}},
        line({"Gema", "", "Mujer", "L-1", "", "80"}), // a licence twice
        line({"Hugo", "", "Hombre", "", "", "", "75:00"}),
        {text("Iris"), text(""), text("F"), text(""), text(""), number(90), number(6.3)},
    });
    const auto p = plan(sheet);
    EXPECT_EQ(refused(p), "7 [Nombre] falta el nombre\n"
                          "8 [Sexo] el sexo «X» no se reconoce (H, M, F, Hombre, Mujer, Male, "
                          "Female)\n"
                          "8 [DIN] «cien» no es una distancia en metros\n"
                          "9 [STA] es una fecha, no un tiempo\n"
                          "10 [] la licencia L-1 ya está en la línea 2\n"
                          "11 [STA] el tiempo pasa de 59:59\n");
    // H is used in the sex column: its M would be a woman; the note says so.
    ASSERT_FALSE(p.notes.empty());
    // H in the sex column makes M read as a woman, and the last note tells the user so.
    EXPECT_NE(p.notes.back().find("H para los hombres"), std::string::npos);
    // Refused lines are left out whole, since one bad cell keeps its athlete out. The accepted
    // lines get numbers 1 to 5 in sheet order: Ana, Bea, Carlos, Dani (name only, no marks), Iris.
    // Bea's 6.5-hour cell, Carlos' 390-second cell and Iris' number 6.3 all become 6:30. "98,5 m"
    // becomes 98.5.
    exchange::applyImport(*dm, p, ImportMode::UpdateAndAdd);
    EXPECT_EQ(athletes(), "1 Ana Pérez; \"la Rápida\" F L-1 Apnea Sur;2 Bea F L-2 -;"
                          "3 Carlos Gil M - -;4 Dani - - -;5 Iris F - -");
    EXPECT_EQ(marks(), "1 DIN 150.0 0:0;1 STA - 6:30;2 DIN 125.5 0:0;2 STA - 6:30;"
                       "3 DIN 98.5 0:0;3 STA - 6:30;5 DIN 90.0 0:0;5 STA - 6:30");
}

TEST_F(ParticipantImport, ASecondImportUpdatesOrReplacesTheList) {
    const Sheet first = sheetOf({
        line({"Nombre", "Sexo", "Licencia", "DIN"}),
        line({"Ana Pérez", "F", "L-1", "150"}),
        line({"Bea Gil", "F", "", "120"}),
        line({"Carlos Ruiz", "M", "L-3", "100"}),
    });
    import(first);
    EXPECT_EQ(athletes(), "1 Ana Pérez F L-1 -;2 Bea Gil F - -;3 Carlos Ruiz M L-3 -");
    // Carlos has performed: his announcement stays.
    dm->crearResultados();
    exec("update resultados set Unidades = 101, Resultado = 1 where id_part = 3");

    // Ana found by her licence under a new spelling, Bea by her name in other letters; Dani new.
    const Sheet second = sheetOf({
        line({"Nombre", "Sexo", "Licencia", "DIN"}),
        line({"ANA PEREZ GARCIA", "F", "l-1", "155"}),
        line({"bea gil", "", "", "125"}),
        line({"Carlos Ruiz", "M", "L-3", "110"}),
        line({"Dani Sanz", "M", "L-4", "90"}),
    });
    // Ana is matched by licence despite its case ("l-1"), and Bea by name ignoring case. Dani is
    // the one addition. Carlos is not counted as updated, because his only change, the new mark,
    // is refused.
    const auto p = plan(second);
    EXPECT_EQ(p.added, 1);
    EXPECT_EQ(p.updated, 2);
    // Refusals name the column by its caption, "Marca DIN", not by the header "DIN".
    EXPECT_EQ(refused(p), "4 [Marca DIN] el participante ya tiene marca realizada en DIN: no se "
                          "cambia su marca anunciada\n");
    exchange::applyImport(*dm, p, ImportMode::UpdateAndAdd);
    // Names and licences take the new spelling. Bea's empty sex cell keeps her stored F.
    EXPECT_EQ(athletes(), "1 ANA PEREZ GARCIA F l-1 -;2 bea gil F - -;3 Carlos Ruiz M L-3 -;"
                          "4 Dani Sanz M L-4 -");
    // Carlos keeps his 100, because the 110 was refused.
    EXPECT_EQ(marks(), "1 DIN 155.0 0:0;2 DIN 125.0 0:0;3 DIN 100.0 0:0;4 DIN 90.0 0:0");

    // Replacing: the list becomes the file's; Bea and Carlos go with their rows.
    const Sheet third = sheetOf({
        line({"Nombre", "Licencia", "DIN"}),
        line({"Ana Pérez", "L-1", "150"}),
        line({"Dani Sanz", "L-4", "95"}),
        line({"Eva Luna", "", "80"}),
    });
    dm->marcarNoSale(db::Value{comp}, "DIN", 2, true); // Bea was marked as not starting
    // In Replace mode, athletes the file doesn't list are removed. Ana and Dani keep their
    // numbers, matched by licence. Eva gets 5, not one of the freed numbers 2 or 3. With no sex
    // column, Ana and Dani keep F and M.
    const auto r = plan(third, ImportMode::Replace);
    EXPECT_EQ(r.removed, (std::vector<long long>{2, 3}));
    exchange::applyImport(*dm, r, ImportMode::Replace);
    EXPECT_EQ(athletes(), "1 Ana Pérez F L-1 -;4 Dani Sanz M L-4 -;5 Eva Luna - - -");
    EXPECT_EQ(marks(), "1 DIN 150.0 0:0;4 DIN 95.0 0:0;5 DIN 80.0 0:0");
    // The removed athletes' results go with them.
    EXPECT_EQ(query("select count(*) from resultados where id_part in (2, 3)"), "0");
    // Her mark went with her: a new athlete given her number later starts unmarked.
    EXPECT_EQ(query("select count(*) from no_salen"), "0");
    // The other competition is untouched.
    EXPECT_EQ(query("select count(*) from participantes where id_comp <> " + std::to_string(comp)),
              "0");
}

// An announcement another program stored with its code in lower case is the same announcement.
TEST_F(ParticipantImport, UpdatesAnAnnouncementWhateverTheCaseOfItsStoredCode) {
    import(sheetOf({line({"Nombre", "DIN"}), line({"Ana", "150"})}));
    // Written straight to the table, so the second import finds the code stored in lower case.
    exec("update marcas set Cod_apnea = 'din'");
    import(sheetOf({line({"Nombre", "DIN", "STA"}), line({"Ana", "160", "5:00"})}));
    // The stored "din" row is updated to 160 rather than joined by a second DIN row. Byte ordering
    // puts STA first.
    EXPECT_EQ(marks(), "1 STA - 5:0;1 din 160.0 0:0");
}

TEST_F(ParticipantImport, WritesAllOrNothing) {
    import(sheetOf({line({"Nombre", "DIN"}), line({"Ana", "150"})}));
    const std::string before = athletes() + "|" + marks();
    // The file refuses the third announcement: nothing of the import stays.
    exec("create trigger refuse after insert on marcas when new.id_part = 4 begin select "
         "raise(abort, 'disco lleno'); end");
    // Ana is updated and Bea, Carlos and Dani become 2, 3 and 4. The trigger aborts on Dani's
    // mark, after the earlier writes of the same import.
    const Sheet sheet =
        sheetOf({line({"Nombre", "DIN"}), line({"Ana", "160"}), line({"Bea", "120"}),
                 line({"Carlos", "130"}), line({"Dani", "140"})});
    const std::string error = test::errorOf([&] { import(sheet); });
    EXPECT_NE(error.find("disco lleno"), std::string::npos) << error;
    EXPECT_EQ(athletes() + "|" + marks(), before);
    // After the failure, no transaction is left open.
    EXPECT_FALSE(dm->fdCon.inTransaction());
}

TEST_F(ParticipantImport, YearsOfBirthAndNationalitiesAreReadWhenPresentAndABadYearIsOnlyNoted) {
    // A date cell of 1990-05-04 is 32997 days after 1899-12-30.
    const Sheet first = sheetOf({
        line({"Nombre", "Sexo", "Año de nacimiento", "Nacionalidad"}),
        {text("Ana"), text("F"), number(1990), text("ESP")},
        {text("Bea"), text("F"), Cell{Cell::Kind::Date, "", 32997}, text("")},
        line({"Carla", "F", "04/05/2001", "Portugal"}),
        line({"Dora", "F", "", "FRA"}),
    });
    import(first);
    // The year comes from a number, from a date cell's serial, or from a typed day/month/year
    // text. An empty nationality cell is stored as NULL, and Dora, with no year, gets NULL too.
    EXPECT_EQ(query("select id_part, ifnull(nacimiento, '-'), ifnull(nacionalidad, '-') from "
                    "datos_participante order by id_part"),
              "1,1990,ESP;2,1990,-;3,2001,Portugal;4,-,FRA");
    // Another program's texts: the athletes come in or are updated, each year that is not one
    // is left out with a note saying why, and the year stored before stays.
    const Sheet second = sheetOf({
        line({"Name", "Sex", "Year of birth", "Country"}),
        line({"Ana", "F", "noventa", ""}),
        line({"Bea", "F", "2999", "ITA"}),
        line({"Eva", "F", "1899", ""}),
        {text("Fina"), text("F"), Cell{Cell::Kind::Date, "", 1e300}, text("")},
    });
    // Bad years produce notes but refuse nothing; even the huge date serial 1e300 only leads to a
    // note.
    const auto p = plan(second);
    EXPECT_TRUE(p.refused.empty());
    // One note per bad year, in line order: the text, a future year, a year before 1900, an
    // impossible date.
    ASSERT_EQ(p.notes.size(), 4u);
    EXPECT_EQ(p.notes[0], "Línea 2 (Year of birth): «noventa» no es un año de nacimiento: escriba "
                          "el año con cuatro cifras (por ejemplo, 1990). Se importa sin el año de "
                          "nacimiento.");
    EXPECT_NE(p.notes[1].find("está en el futuro"), std::string::npos);
    EXPECT_NE(p.notes[2].find("anterior a 1900"), std::string::npos);
    EXPECT_NE(p.notes[3].find("no es una fecha posible"), std::string::npos);
    // Ana's empty country leaves ESP in place. Bea keeps her stored 1990 because 2999 was left
    // out, and she gets ITA. Eva and Fina come in with no row in datos_participante.
    exchange::applyImport(*dm, p, ImportMode::UpdateAndAdd);
    EXPECT_EQ(query("select id_part, ifnull(nacimiento, '-'), ifnull(nacionalidad, '-') from "
                    "datos_participante order by id_part"),
              "1,1990,ESP;2,1990,ITA;3,2001,Portugal;4,-,FRA");
    // Six athletes: the four from the first import plus Eva and Fina.
    EXPECT_EQ(query("select count(*) from participantes where id_comp = " + std::to_string(comp)),
              "6");
    // The participants page shows them.
    ASSERT_TRUE(dm->QParticipantes.locate("id_part", db::Value{std::int64_t{2}}));
    EXPECT_EQ(dm->QParticipantes.asString("Nacionalidad"), "ITA");
}

} // namespace
} // namespace pelagor
