// The classification file, byte for byte: its lines, the category, positions within the
// filter, quoted fields and the file name.
#include "exchange/CsvExport.h"

#include "data/DataFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelagor {
namespace {

using db::Value;

// Reads every byte, including the byte order mark and the CR LF line ends, so expected files can
// be compared byte for byte.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds one competition with three participants in DIN: Ana (87.5 points) and Bea (100) are F,
// and Carlos is m with no points.
class ClassificationCsv : public test::DataFixture {
protected:
    std::vector<std::string> told;
    // Collects each message the export sends, so a test can compare them afterwards.
    exchange::Notify notify = [this](const std::string& m) { told.push_back(m); };
    void SetUp() override {
        DataFixture::SetUp();
        // Replaces the catalogue with two disciplines; the slash in the DIN name exercises the
        // cleaning of file names.
        exec("delete from tipos_pruebas; insert into tipos_pruebas values ('DIN', 'Dinámica "
             "con/sin aletas'), ('STA', 'Estática')");
        // Reopened so the query sees the replaced catalogue.
        dm->qPruebas.close();
        dm->qPruebas.open();
        // The competition name holds the field separator ';', so the file must quote it.
        addCompetition("Open; Madrid");
        dm->actualizar();
        addParticipant(1, "Ana \"la Foca\"", "F");
        addParticipant(2, "Bea", "F");
        addParticipant(3, "Carlos", "m");
        exec("update participantes set Equipo = 'Orcas; Madrid' where id_part = 1");
        dm->actualizar(); // names and teams are looked up in the participants as read
        // Carlos's NULL points give an empty Puntos field, and each Marca is written as the stored
        // text.
        exec("insert into clasificacion_modalidad values (1, 'DIN', 1, 87.5, 'F', '87.50'),"
             " (1, 'DIN', 2, 100, 'F', '100.00'), (1, 'DIN', 3, NULL, 'm', '00.00')");
    }
    // Reopens the classification query for the current competition and discipline, filtered on
    // sexo.
    void show(const char* code, const char* pattern) {
        auto& q = dm->qClasificacion;
        q.close();
        q.setParam("codigo", dm->currentCompetitionId());
        q.setParam("apnea", Value{code});
        // The pattern goes into a LIKE, which in SQLite ignores ASCII case by default, so "M"
        // matches Carlos's "m".
        q.setFilter(std::string("sexo like '") + pattern + "'");
        q.setFiltered(true);
        q.open();
    }
};

TEST_F(ClassificationCsv, WritesTheRowsShownWithTheirCategory) {
    // The slash and spaces in "Dinámica con/sin aletas" each become an underscore.
    const std::string file = "Clas_Dinámica_con_sin_aletas.csv";
    const struct {
        const char* pattern;
        exchange::Categoria categoria;
        std::string body;
    } cases[] = {
        {"%", exchange::Categoria::Todos,
         "Dinámica con/sin aletas\r\nPosición;Nombre;Equipo;Marca;Puntos\r\n"
         "1;Bea;;100.00;100\r\n2;\"Ana \"\"la Foca\"\"\";\"Orcas; Madrid\";87.50;87.5\r\n"
         "3;Carlos;;00.00;\r\n"},
        {"F", exchange::Categoria::Femenina,
         "Dinámica con/sin aletas - Femenina\r\nPosición;Nombre;Equipo;Marca;Puntos\r\n"
         "1;Bea;;100.00;100\r\n2;\"Ana \"\"la Foca\"\"\";\"Orcas; Madrid\";87.50;87.5\r\n"},
        {"M", exchange::Categoria::Masculina,
         "Dinámica con/sin aletas - Masculina\r\nPosición;Nombre;Equipo;Marca;Puntos\r\n"
         "1;Carlos;;00.00;\r\n"},
    };
    // Rows follow points from highest to lowest: Bea with 100 is position 1 and Ana with 87.5 is
    // position 2, both with the filter and without it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        show("DIN", c.pattern);
        told.clear();
        exchange::exportarClasificacion(*dm, c.categoria, notify);
        // Each export replaces the file as a whole.
        EXPECT_EQ(readBytes(file), "\xEF\xBB\xBF\"Open; Madrid\"\r\n" + c.body);
        const std::string path = (std::filesystem::current_path() / file).string();
        EXPECT_EQ(told, std::vector<std::string>{"El archivo se ha guardado en\r\n" + path});
        // After the export the query stands on its first record.
        EXPECT_EQ(dm->qClasificacion.recNo(), 1);
    }
}

TEST_F(ClassificationCsv, AnEmptyClassificationGivesThreeLinesNamedAfterTheDisciplineShown) {
    // The file name follows the discipline current in qPruebas, while with no rows shown the title
    // line has nothing before the category.
    ASSERT_TRUE(dm->qPruebas.locate("Codigo", Value{"STA"})); // as the page leaves it
    show("STA", "F");
    exchange::exportarClasificacion(*dm, exchange::Categoria::Femenina, notify);
    EXPECT_EQ(
        readBytes("Clas_Estática.csv"),
        "\xEF\xBB\xBF\"Open; Madrid\"\r\n - Femenina\r\nPosición;Nombre;Equipo;Marca;Puntos\r\n");
    EXPECT_EQ(exchange::clasificacionFileName("A/B\\C:D*E?F\"G<H>I|J K"),
              "Clas_A_B_C_D_E_F_G_H_I_J_K.csv");
}

TEST_F(ClassificationCsv, PointsUseTheRegionalDecimalSeparator) {
    // Only the decimal separator changes; every other regional setting keeps its default.
    RegionalSettings comma;
    comma.decimalSeparator = ",";
    setRegional(comma);
    show("DIN", "F");
    const auto lines = exchange::clasificacionCsvLines(*dm, exchange::Categoria::Femenina);
    // Five lines: competition, title, header and the two rows Femenina shows.
    ASSERT_EQ(lines.size(), 5u);
    // The points 87.5 become "87,5", quoted because the comma is now in the field; Marca is stored
    // text and keeps its dot.
    EXPECT_EQ(lines[4], "2;\"Ana \"\"la Foca\"\"\";\"Orcas; Madrid\";87.50;\"87,5\"");
}

// A spreadsheet runs a cell that begins with "=", "+", "-" or "@" as a formula: the names are
// written as text, the numbers as they are; and a "," is quoted as the spreadsheet's import
// dialog splits at commas too.
TEST_F(ClassificationCsv, TextThatLooksLikeAFormulaIsWrittenAsTextAndCommasAreQuoted) {
    exec("update competiciones set Nombre = '=HYPERLINK(\"http://x\")'");
    exec("update participantes set Nombre = '@Bea', Equipo = '-Sirenas, Gijón' where id_part = 2");
    exec("update participantes set Equipo = '+34 Orcas' where id_part = 1");
    exec("update tipos_pruebas set Nombre = '+Dinámica, con aletas' where Codigo = 'DIN'");
    exec("update clasificacion_modalidad set Marca = '100,00' where id_part = 2");
    // Both queries are reopened and the lookups refreshed, so the export reads the new names.
    dm->QCompeticiones.close();
    dm->QCompeticiones.open();
    dm->qPruebas.close();
    dm->qPruebas.open();
    dm->actualizar();
    RegionalSettings comma;
    comma.decimalSeparator = ",";
    setRegional(comma);
    show("DIN", "F");
    // '@Bea' only gains an apostrophe, while '-Sirenas, Gijón' is also quoted because of its
    // comma; Bea's points of 100 stay a plain number.
    EXPECT_EQ(exchange::clasificacionCsvLines(*dm, exchange::Categoria::Femenina),
              (std::vector<std::string>{"\"'=HYPERLINK(\"\"http://x\"\")\"",
                                        "\"'+Dinámica, con aletas - Femenina\"",
                                        "Posición;Nombre;Equipo;Marca;Puntos",
                                        "1;'@Bea;\"'-Sirenas, Gijón\";\"100,00\";100",
                                        "2;\"Ana \"\"la Foca\"\"\";'+34 Orcas;87.50;\"87,5\""}));
}

} // namespace
} // namespace pelagor
