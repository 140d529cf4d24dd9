// The start-list and timetable files, byte for byte.
#include "exchange/CsvExport.h"

#include "core/Errors.h"
#include "data/DataFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelagor {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string inWorkingDir(const char* name) {
    return (std::filesystem::current_path() / name).string();
}

class CsvExport : public test::DataFixture {
protected:
    std::vector<std::string> told;
    exchange::Notify notify = [this](const std::string& m) { told.push_back(m); };
};

TEST_F(CsvExport, StartListHoldsTheColumnsTheDisciplineShows) {
    // Athletes with a pause between them; a name holding ";" or "," keeps its line's columns, a
    // name a spreadsheet would take for a formula is marked as text, a mark with a decimal comma
    // is quoted but never marked.
    const std::vector<StartListRow> rows = {
        {"1", "Ana", "75", "00:00", "07:42", "08:27", "08:30"},
        {},
        {"2", "Bea; CN Sirena", "100", "04:05", "08:12", "08:57", "09:00"},
        {"3", "=Ruiz, Eva", "62,5", "05:30", "08:22", "09:07", "09:10"},
    };
    const struct {
        const char* code;
        std::string expected;
    } cases[] = {
        {"DIN", "Dinámica con aletas - START LIST\r\n"
                "Ord;Nombre;Marca;Calenta;3 min;OT\r\n"
                "1;Ana;75;07:42;08:27;08:30\r\n"
                ";;;;;\r\n"
                "2;\"Bea; CN Sirena\";100;08:12;08:57;09:00\r\n"
                "3;\"'=Ruiz, Eva\";\"62,5\";08:22;09:07;09:10\r\n"},
        {"sta", "Dinámica con aletas - START LIST\r\n"
                "Ord;Nombre;Tiempo;Calenta;3 min;OT\r\n"
                "1;Ana;00:00;07:42;08:27;08:30\r\n"
                ";;;;;\r\n"
                "2;\"Bea; CN Sirena\";04:05;08:12;08:57;09:00\r\n"
                "3;\"'=Ruiz, Eva\";05:30;08:22;09:07;09:10\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        told.clear();
        exchange::exportarStartList("Dinámica con aletas", c.code, rows, notify);
        // Each export replaces the file as a whole.
        EXPECT_EQ(readBytes(exchange::kStartListCsvFile), kBom + c.expected);
        EXPECT_EQ(told, std::vector<std::string>{"Se ha creado el archivo\r\n" +
                                                 inWorkingDir("StartList.csv")});
    }
}

class Timetable : public CsvExport {
protected:
    void SetUp() override {
        CsvExport::SetUp();
        setCatalogue({"DIN", "STA", "EST"});
        addCompetition("Otra");
        addCompetition("Open; Madrid"); // id 2, current; receives DIN, EST and STA
        exec("insert into Tipos_Apneas values (2, 'CNF')"); // not in the catalogue
        for (int i = 1; i <= 6; ++i) {
            const std::string n = std::to_string(i);
            exec("insert into participantes (id_comp, id_part, Nombre) values (2, " + n + ", 'P" +
                 n + "'), (1, " + n + ", 'Q" + n + "')");
            exec("insert into marcas values (2, " + n + ", 'STA', NULL, 4, 0)");
            if (i <= 5) exec("insert into marcas values (2, " + n + ", 'EST', NULL, 5, 0)");
            if (i <= 3) exec("insert into marcas values (2, " + n + ", 'DIN', 75, 0, 0)");
            if (i <= 4) exec("insert into marcas values (1, " + n + ", 'DIN', 50, 0, 0)");
        }
        dm->actualizar();
    }
    void writeIni(const std::string& text) { std::ofstream(kIni, std::ios::binary) << text; }
    static constexpr const char* kIni = "StartList.ini";
};

TEST_F(Timetable, ListsEveryDisciplineByItsFirstAttempt) {
    writeIni("[1-DIN]\r\nhoraInicio=6:00:00\r\nsimultaneo=4\r\n"
             "[2-DIN]\r\nhoraInicio=10:00:00\r\ntiempoCalentamiento=0:30:00\r\nsimultaneo=2\r\n"
             "[2-STA]\r\nhoraInicio=8:30:00\r\ntiempoCalentamiento=0:45:00\r\n"
             "tiempoIntento1=0:10:00\r\nsimultaneo=2\r\n"
             "[2-EST]\r\nhoraInicio=08:30\r\nsimultaneo=2\r\n");
    exchange::exportarHorario(*dm, notify);
    // CNF was never saved: it takes the values the parameter page would load (08:30, one lane)
    // and sorts before EST and STA, which start at the same time, by its section name.
    // 5 in 2 lanes make 2 groups (a half goes to the even neighbour), 3 in 2 lanes make 2.
    EXPECT_EQ(readBytes(exchange::kHorarioCsvFile), kBom + "\"Open; Madrid\"\r\n"
                                                           "HORARIO GENERAL DE LA PRUEBA\r\n"
                                                           " \r\n"
                                                           "CNF;Participantes;0\r\n"
                                                           "Inicio calentamiento;07:42\r\n"
                                                           "Primer intento;08:30\r\n"
                                                           "Fin de la prueba;08:30\r\n"
                                                           " \r\n"
                                                           "Nombre EST;Participantes;5\r\n"
                                                           "Inicio calentamiento;07:42\r\n"
                                                           "Primer intento;08:30\r\n"
                                                           "Fin de la prueba;08:50\r\n"
                                                           " \r\n"
                                                           "Nombre STA;Participantes;6\r\n"
                                                           "Inicio calentamiento;07:42\r\n"
                                                           "Primer intento;08:30\r\n"
                                                           "Fin de la prueba;09:00\r\n"
                                                           " \r\n"
                                                           "Nombre DIN;Participantes;3\r\n"
                                                           "Inicio calentamiento;09:27\r\n"
                                                           "Primer intento;10:00\r\n"
                                                           "Fin de la prueba;10:20\r\n"
                                                           " \r\n");
    EXPECT_EQ(told, std::vector<std::string>{"El archivo se ha guardado en\r\n" +
                                             inWorkingDir("Horario.csv")});
    // The current discipline stays where it was, and the counting query is closed again.
    EXPECT_EQ(dm->currentDisciplineCode(), "CNF");
    EXPECT_FALSE(dm->fdqTodo.isOpen());
}

// The competition's and the disciplines' names are text: one a spreadsheet would take for a
// formula is marked as such, one holding "," is quoted; the counts are left as they are.
TEST_F(Timetable, NamesThatLookLikeFormulasAreWrittenAsText) {
    exec("update competiciones set Nombre = '=2+2' where id = 2");
    exec("update tipos_pruebas set Nombre = '-Estática, libre' where Codigo = 'EST'");
    dm->QCompeticiones.close();
    dm->QCompeticiones.open();
    ASSERT_TRUE(dm->QCompeticiones.locate("id", db::Value{std::int64_t{2}}));
    dm->qPruebas.close();
    dm->qPruebas.open();
    const auto lines = exchange::horarioCsvLines(*dm);
    ASSERT_GE(lines.size(), 14u); // CNF, DIN, EST, STA: all start at 08:30
    EXPECT_EQ(lines[0], "'=2+2");
    EXPECT_EQ(lines[13], "\"'-Estática, libre\";Participantes;5");
}

TEST_F(Timetable, AnUnreadableStoredValueStopsTheExportWithoutAFile) {
    writeIni("[2-STA]\r\nsimultaneo=dos\r\n");
    try {
        exchange::exportarHorario(*dm, notify);
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("«dos»"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(exchange::kHorarioCsvFile));
    EXPECT_TRUE(told.empty());
}

} // namespace
} // namespace pelagor
