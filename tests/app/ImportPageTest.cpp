// The page "Importar participantes" in the real window: the project's example entry list
// imported into an empty competition, then its updated version, then the first list again
// replacing the competition's list.
#include "WindowFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace pelagor {
namespace {

using test::WindowFixture;

// Root of the example files, taken from the build macro PELAGOR_EXAMPLES_DIR; load() adds "/" and
// the file name to it.
const std::string kExamples = PELAGOR_EXAMPLES_DIR;

class ImportPage : public WindowFixture {
protected:
    // Each test starts on the import page of 'Copa', the second competition inserted, which the
    // queries below reach as id_comp = 2 and which has no participants yet.
    void SetUp() override {
        WindowFixture::SetUp();
        // The three disciplines belong to competition 2 through their first value; they are what
        // lets the header columns "Marca DIN", "Marca DNF" and "Marca STA" be recognised.
        exec("insert into competiciones (Nombre) values ('Vacía'), ('Copa');"
             "insert into Tipos_Apneas values (2, 'DIN'), (2, 'DNF'), (2, 'STA')");
        reloadCompetitions();
        click("BCompeticiones");
        // Row 1 is the second row, so 'Copa' is chosen and 'Vacía' stays untouched.
        selectRow("GridCompeticiones", 1);
        click("BImportarParticipantes");
    }
    void load(const std::string& file) {
        find<QLineEdit>("EArchivoImportar")->setText(QString::fromStdString(kExamples + "/" + file));
        click("BCargarArchivo");
    }
    QString summary() { return find<QLabel>("LResumenImportar")->text(); }
    // One line per participant of competition 2 in id_part order; the expected strings show that
    // sql() joins the rows with ";".
    std::string athletes() {
        return sql("select id_part || ' ' || Nombre || ' ' || Sexo || ' ' || Licencia || ' ' || "
                   "Equipo from participantes where id_comp = 2 order by id_part");
    }
    // Distances print Unidades; a time has Unidades null, so ifnull falls back to Minutos:Segundos
    // without padding, which is why 5 minutes 5 seconds reads "5:5".
    std::string marks() {
        return sql("select id_part || Cod_apnea || '=' || ifnull(Unidades, Minutos || ':' || "
                   "Segundos) from marcas where id_comp = 2 order by id_part, Cod_apnea");
    }
};

TEST_F(ImportPage, ImportsTheExampleListThenItsUpdateThenReplacesTheList) {
    ASSERT_EQ(page(), QStringLiteral("TIImportar"));
    EXPECT_EQ(title(), QStringLiteral("Copa\r\nImportar participantes"));
    load("inscripciones.csv");
    // On failure the first message shown is printed, to say why the load was refused.
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    // The title line above the headers is passed over; each column shows its field.
    auto* grid = find<QTableWidget>("GridImportar");
    // Row 0 of the grid holds one combo box per column, naming the field that column is read into.
    ASSERT_EQ(grid->columnCount(), 8);
    std::vector<std::string> fields;
    for (int c = 0; c < grid->columnCount(); ++c)
        fields.push_back(
            qobject_cast<QComboBox*>(grid->cellWidget(0, c))->currentText().toStdString());
    EXPECT_EQ(fields, (std::vector<std::string>{"Nombre", "Apellidos", "Sexo", "Licencia",
                                                "Equipo", "Marca DIN", "Marca DNF", "Marca STA"}));
    EXPECT_EQ(summary(), QStringLiteral("12 participantes para importar: 12 nuevos y 0 ya "
                                        "registrados, que se actualizan."));
    click("BImportar");
    // boxes records every message box; a single text means only the closing report appeared and no
    // question was asked first.
    ASSERT_EQ(boxes.texts.size(), 1u); // no question: every line is taken
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Importados 12 participantes: 12 nuevos y 0 "
                                             "actualizados."));
    EXPECT_EQ(page(), QStringLiteral("TIParticipantes"));
    EXPECT_EQ(athletes(),
              "1 Lucía Martín Gómez F FEDAS-20114 Orcas Madrid;"
              "2 Javier Ruiz Díaz M FEDAS-20151 Apnea Norte;"
              "3 Carmen López Sanz F FEDAS-20188 CN Sirena;"
              "4 Pablo García Vidal M FEDAS-20225 Delfines Vigo;"
              "5 Elena Navarro Gil F FEDAS-20262 Mantarrayas Málaga;"
              "6 Daniel Moreno Castro M FEDAS-20299 CD Apnea Valencia;"
              "7 Marta Jiménez \"Tiburón\" Ortega F FEDAS-20336 Apnea Sevilla;"
              "8 Andrés Romero; Blanco M FEDAS-20373 Tritones Bilbao;"
              "9 Sara Torres Molina F FEDAS-20410 CN Barcelona;"
              "10 Hugo Domínguez Ramos M FEDAS-20447 Independiente;"
              "11 Irene Vázquez Serrano F FEDAS-20484 Azul Profundo Cádiz;"
              "12 Álvaro Gil Prieto M FEDAS-20521 Poseidón Granada");
    // A mark is stored only where the file gives one, e.g. athlete 1 has DIN and STA but no DNF.
    EXPECT_EQ(marks(), "1DIN=125.0;1STA=5:30;2DIN=150.0;2DNF=110.0;2STA=6:45;3DNF=95.0;"
                       "3STA=4:50;4DIN=175.0;4STA=7:15;5DIN=100.0;5DNF=80.0;6DIN=140.0;"
                       "6DNF=120.0;6STA=6:30;7DIN=110.0;7STA=5:5;8DIN=160.0;8DNF=130.0;"
                       "8STA=6:0;9DNF=70.0;9STA=3:40;10DIN=200.0;10DNF=150.0;11DIN=90.0;"
                       "11STA=4:20;12DIN=130.0;12DNF=100.0;12STA=5:50");

    // The updated list: one more athlete, two announcements changed, a licence respelled.
    boxes.texts.clear();
    // After an import the window is on the participants page, so the import page is reached again
    // from the competitions page.
    click("BCompeticiones");
    selectRow("GridCompeticiones", 1);
    click("BImportarParticipantes");
    load("inscripciones-actualizadas.csv");
    // The 12 athletes already stored are matched and updated; the one new athlete gets number 13.
    EXPECT_EQ(summary(), QStringLiteral("13 participantes para importar: 1 nuevos y 12 ya "
                                        "registrados, que se actualizan."));
    click("BImportar");
    EXPECT_EQ(sql("select count(*) from participantes where id_comp = 2"), "13");
    // Athlete 3's licence now has the spelling from the file, so an update overwrites the stored
    // licence rather than keeping it.
    EXPECT_EQ(sql("select Nombre || ' ' || Licencia from participantes where id_part in (3, 13) "
                  "and id_comp = 2 order by id_part"),
              "Carmen López Sanz fedas-20188;Nuria Cano Rey FEDAS-20558");
    EXPECT_EQ(sql("select id_part || Cod_apnea || '=' || ifnull(Unidades, Minutos || ':' || "
                  "Segundos) from marcas where id_comp = 2 and ((id_part = 1 and Cod_apnea = "
                  "'DIN') or (id_part = 2 and Cod_apnea = 'STA') or id_part = 13) order by "
                  "id_part, Cod_apnea"),
              "1DIN=130.0;2STA=7:0;13DIN=115.0;13DNF=85.0;13STA=5:15");

    // The first list again, replacing: Nuria goes, after the question.
    boxes.texts.clear();
    click("BCompeticiones");
    selectRow("GridCompeticiones", 1);
    click("BImportarParticipantes");
    load("inscripciones.csv");
    // In replace mode the summary also counts the stored participants that the file lacks.
    find<QRadioButton>("RBReemplazar")->click();
    EXPECT_TRUE(summary().endsWith(QStringLiteral("Se quitarán 1 participantes que el archivo no "
                                                  "tiene.")))
        << summary().toStdString();
    // boxes.reply is the answer given to the question; "No" must leave all 13 participants in
    // place.
    boxes.reply = QMessageBox::No;
    click("BImportar");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Se quitarán de la competición 1")));
    EXPECT_EQ(sql("select count(*) from participantes where id_comp = 2"), "13");
    boxes.reply = QMessageBox::Yes;
    // With "Yes" Nuria and her marks go, and athlete 1's DIN goes back from 130 to the 125 of the
    // first list.
    click("BImportar");
    EXPECT_EQ(sql("select count(*) from participantes where id_comp = 2"), "12");
    EXPECT_EQ(sql("select count(*) from marcas where id_comp = 2 and id_part = 13"), "0");
    EXPECT_EQ(sql("select Unidades from marcas where id_comp = 2 and id_part = 1 and Cod_apnea = "
                  "'DIN'"),
              "125");
}

// Each case writes a small file in the working directory, loads it, checks that the reason is
// shown, and checks that pressing import afterwards writes nothing.
TEST_F(ImportPage, SaysWhatCannotBeReadAndWritesNothing) {
    const struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"", "vacía"},
        {"Dorsal;Club\n1;CN Sirena\n", "Ninguna columna da el nombre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        boxes.texts.clear();
        // The same path is rewritten for each case, so every load reads only that case's content.
        const std::string path = "lista.csv";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(c.content, f);
        std::fclose(f);
        find<QLineEdit>("EArchivoImportar")->setText(QString::fromStdString(path));
        click("BCargarArchivo");
        // The reason may come as a message box or in the summary label; the latest box is
        // preferred when there is one.
        const QString shown = boxes.texts.empty() ? summary() : boxes.texts.back();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.message))) << shown.toStdString();
        click("BImportar");
        // The count is taken over all competitions, so no row at all may appear after a refused
        // load.
        EXPECT_EQ(sql("select count(*) from participantes"), "0");
    }
    // A file that is no spreadsheet at all.
    find<QLineEdit>("EArchivoImportar")->setText(QStringLiteral("no-existe.xlsx"));
    boxes.texts.clear();
    click("BCargarArchivo");
    // A missing file gives exactly one message, and that message names the file.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("no-existe.xlsx")))
        << boxes.texts[0].toStdString();
}

} // namespace
} // namespace pelagor
