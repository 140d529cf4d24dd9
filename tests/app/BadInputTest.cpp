// Bad input driven through the real window, as an organiser (or another program's files) may
// give it: each case ends in a clear Spanish message or a sound result, and loses nothing.
#include "WindowFixture.h"

#include "app/PrintJob.h"
#include "core/Regional.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace pelagor {
namespace {

using test::WindowFixture;

void writeFile(const char* path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// "Copa" (id 2) with DIN and STA, two athletes and their announcements; "Vacía" (id 1) has
// nothing at all.
class BadInput : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        setRegional(RegionalSettings{});
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        exec("insert into competiciones (Nombre) values ('Vacía'), ('Copa');"
             "insert into Tipos_Apneas values (2, 'STA'), (2, 'DIN');"
             "insert into participantes (id_comp, id_part, Nombre, Sexo) values"
             " (2, 1, 'Ana', 'F'), (2, 2, 'Bea', 'F');"
             "insert into marcas values (2, 1, 'DIN', 75, 0, 0), (2, 2, 'DIN', 50, 0, 0),"
             " (2, 1, 'STA', NULL, 4, 5)");
        reloadCompetitions();
        click("BCompeticiones");
        selectRow("GridCompeticiones", 1);
        setPrintDialogHandler([](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QStringLiteral("hoja.pdf"));
            return true;
        });
    }
    void TearDown() override {
        setPrintDialogHandler({});
        WindowFixture::TearDown();
    }
    // Types with the keyboard into a cell, as a user does, then Enter.
    void typeInto(const char* grid, int row, int column, const char* text) {
        auto* view = find<QTableView>(grid);
        view->setFocus();
        const QModelIndex index = view->model()->index(row, column);
        view->setCurrentIndex(index);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed editors go
        auto* editor = view->findChild<QLineEdit*>(QStringLiteral("CellEditor"));
        if (!editor || !editor->isVisible()) {
            view->edit(index);
            QApplication::processEvents();
            editor = view->findChild<QLineEdit*>(QStringLiteral("CellEditor"));
        }
        ASSERT_NE(editor, nullptr) << grid;
        editor->setFocus();
        editor->selectAll();
        const QString typed = QString::fromUtf8(text);
        bool ascii = true;
        for (QChar ch : typed)
            ascii = ascii && ch.unicode() < 128;
        if (ascii)
            QTest::keyClicks(editor, typed);
        else
            editor->insert(typed); // as pasted: the keyboard helper types ASCII only
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    bool told(const char* fragment) {
        for (const auto& t : boxes.texts)
            if (t.contains(QString::fromUtf8(fragment))) return true;
        return false;
    }
    std::string allTold() {
        std::string out;
        for (const auto& t : boxes.texts)
            out += t.toStdString() + " | ";
        return out;
    }
    void openMarcas(const char* code) {
        click("BCompPart");
        click("BPartMarcasAnunciadas");
        auto* cb = find<QComboBox>("CBModalidadMarcas");
        cb->setCurrentIndex(cb->findText(QString::fromLatin1(code)));
        QApplication::processEvents();
    }
};

// Stored timing values that are not what the parameter page can hold.
TEST_F(BadInput, StartListIniValuesAreReadSoundlyOrNamed) {
    const struct {
        const char* file;
        const char* told; // "" when the values are simply brought within their limits
        int simultaneo, posicion;
    } cases[] = {
        {"[2-DIN]\r\nhoraInicio=abc\r\n", "«abc»", 0, 0},
        {"[2-DIN]\r\nsimultaneo=muchos\r\n", "«muchos»", 0, 0},
        {"[2-DIN]\r\nhoraInicio=25:00\r\n", "«25:00»", 0, 0},
        {"[2-DIN]\r\nsimultaneo=500\r\nposicion=-3\r\n", "", 10, 2},
        {"\xEF\xBB\xBF[2-din]\nSIMULTANEO=0\n", "", 1, 100},
        {std::string("\x00\xFF[\x01\n=\n[2-DIN\n", 13).c_str(), "", 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.texts.clear();
        w->seccionParametros.clear(); // as after a start: nothing of the page is saved first
        writeFile("StartList.ini", c.file);
        click("BStartList");
        if (*c.told) {
            EXPECT_TRUE(told(c.told)) << allTold();
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << allTold();
            EXPECT_EQ(w->NBSimultaneo2->value(), c.simultaneo);
            EXPECT_EQ(w->NBAPartirDe->value(), c.posicion);
        }
        click("BVolverGeneral");
        std::filesystem::remove("StartList.ini");
    }
}

// Announced performances out of range or incomplete.
TEST_F(BadInput, AnnouncedPerformancesOutOfRangeAreRefusedOrKeptWithinTheCell) {
    openMarcas("STA");
    const struct {
        int column;
        const char* typed;
        const char* told;
    } refused[] = {{3, "60", "Los minutos y/o segundos no pueden ser > de 59"},
                   {4, "75", "Los minutos y/o segundos no pueden ser > de 59"}};
    for (const auto& c : refused) {
        boxes.texts.clear();
        typeInto("GridMarcas", 0, c.column, c.typed);
        navClick("BNavMarcas", "nbPost");
        EXPECT_TRUE(told(c.told)) << allTold();
        EXPECT_EQ(sql("select Minutos || ':' || Segundos from marcas where Cod_apnea = 'STA'"),
                  "4:5");
    }
    // A minus sign, letters and digits beyond the cell's size never reach a number cell.
    auto* cb = find<QComboBox>("CBModalidadMarcas");
    cb->setCurrentIndex(cb->findText(QStringLiteral("DIN")));
    QApplication::processEvents();
    boxes.texts.clear();
    typeInto("GridMarcas", 0, 2, "-8x0");
    navClick("BNavMarcas", "nbPost");
    EXPECT_EQ(sql("select Unidades from marcas where Cod_apnea = 'DIN' and id_part = 1"), "80");
    // A new row without a number is refused, naming the field; nothing is lost meanwhile.
    navClick("BNavMarcas", "nbInsert");
    typeInto("GridMarcas", 2, 2, "90");
    navClick("BNavMarcas", "nbPost");
    EXPECT_TRUE(told("debe tener un valor")) << allTold();
    EXPECT_TRUE(DM->qMarcas.isEditing());
    typeInto("GridMarcas", 2, 0, "1234567890123");
    navClick("BNavMarcas", "nbPost");
    EXPECT_EQ(boxes.texts.size(), 1u) << allTold();
    EXPECT_EQ(sql("select id_part || ' ' || Cod_apnea || ' ' || Unidades from marcas where "
                  "id_part > 2"),
              "123456789 DIN 90.0");
}

// Participants and catalogue rows the file cannot take as typed.
TEST_F(BadInput, KeysAndCodesAreRefusedWithTheirReason) {
    click("BCompPart");
    typeInto("GridParticipantes", 1, 0, "1"); // Bea takes Ana's number
    navClick("NavParticipantes", "nbPost");
    EXPECT_TRUE(told("Ya existe un participante con el número 1")) << allTold();
    navClick("NavParticipantes", "nbCancel");
    EXPECT_EQ(sql("select group_concat(id_part) from participantes"), "1,2");

    click("BMenuInicial");
    click("BTiposPrueba");
    const struct {
        const char* code;
        const char* told;
        const char* stored;
    } codes[] = {
        {"DYNBIFI", "tiene más de 6 caracteres", ""}, {"dnf2", "", "DNF2"}, {"D'N", "", "D'N"}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        boxes.texts.clear();
        navClick("NavModalidades", "nbInsert");
        const int row = rows("GridTiposPruebas") - 1;
        typeInto("GridTiposPruebas", row, 0, c.code);
        typeInto("GridTiposPruebas", row, 1, "Prueba");
        navClick("NavModalidades", "nbPost");
        if (*c.told) {
            EXPECT_TRUE(told(c.told)) << allTold();
            navClick("NavModalidades", "nbCancel");
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << allTold();
            EXPECT_EQ(sql(std::string("select count(*) from tipos_pruebas where Codigo = '") +
                          (std::string(c.stored) == "D'N" ? "D''N" : c.stored) + "'"),
                      "1");
        }
    }
}

// Texts of every kind: cut to their width in whole characters, and never breaking a file.
TEST_F(BadInput, AwkwardNamesAreKeptWholeInTheFilesAndCutToTheirWidth) {
    const std::string longName(200, 'x');
    const struct {
        std::string typed;
        std::string stored;
    } names[] = {
        {"Ana; \"la Foca\"", "Ana; \"la Foca\""},
        {"Núñez Çaballero Ÿ", "Núñez Çaballero Ÿ"},
        {"Bea 🐬🐬 delfín", "Bea 🐬🐬 delfín"},
        {longName, std::string(40, 'x')},
        {std::string(38, 'y') + "🐬🐬🐬", std::string(38, 'y') + "🐬🐬"},
        {std::string(39, 'z') + "🐬🐬", std::string(39, 'z') + "🐬"},
    };
    click("BCompPart");
    for (const auto& n : names) {
        typeInto("GridParticipantes", 0, 1, n.typed.c_str());
        navClick("NavParticipantes", "nbPost");
        EXPECT_EQ(sql("select Nombre from participantes where id_part = 1"), n.stored);
    }
    // A line break from another program's file, a ";" and quotes: the list files stay whole.
    exec("update participantes set Nombre = 'Ana \"la\"; ' || char(13, 10) || 'Foca' where "
         "id_part = 1");
    click("BVolverGeneral");
    click("BStartList");
    click("BExportCSV");
    std::ifstream in("StartList.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find("\"Ana \"\"la\"\"; \r\nFoca\""), std::string::npos) << csv;
}

// Files that cannot be written: the message names them and the earlier file stays whole.
TEST_F(BadInput, ATargetThatCannotBeWrittenIsNamed) {
    click("BStartList");
    for (const char* name : {"StartList.csv", "Horario.csv"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directory(name); // a folder of that name is in the way
        std::ofstream(std::filesystem::path(name) / "dentro.txt") << "x";
        boxes.texts.clear();
        click(std::string(name) == "StartList.csv" ? "BExportCSV" : "BExportarHorario");
        ASSERT_EQ(boxes.texts.size(), 1u) << allTold();
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromLatin1(name))) << allTold();
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name) / "dentro.txt"));
    }
    // The timing file too, when the parameters are saved.
    std::filesystem::create_directory("StartList.ini");
    boxes.texts.clear();
    click("BCambiarStartList");
    w->NBSimultaneo2->setValue(3);
    click("BAply");
    EXPECT_TRUE(told("StartList.ini")) << allTold();

    // A catalogue name a file name cannot hold still gives a classification file.
    exec("update tipos_pruebas set Nombre = 'Dinámica con/sin aletas: 2*' where Codigo = 'DIN'");
    DM->qPruebas.close();
    DM->qPruebas.open();
    click("BVolverGeneral");
    click("BVolverGeneral");
    click("BClasificaciones");
    auto* cb = find<QComboBox>("CBClasificacionModalidad");
    cb->setCurrentIndex(cb->findText(QStringLiteral("DIN")));
    QApplication::processEvents();
    boxes.texts.clear();
    click("BExportarClasificacion");
    EXPECT_TRUE(std::filesystem::exists("Clas_Dinámica_con_sin_aletas__2_.csv")) << allTold();
}

// Every button of every page of a competition that holds nothing.
TEST_F(BadInput, EveryButtonOnAnEmptyCompetitionAnswersSoundly) {
    selectRow("GridCompeticiones", 0);
    const struct {
        const char* opener;
        std::vector<const char*> buttons;
    } pages[] = {
        {"BStartList", {"BExportCSV", "BExportarHorario", "BCambiarStartList"}},
        {"BResultados", {"bResultadoEditar", "BcalcularResultados"}},
        {"BClasificaciones", {"BImprimirClasificacion", "BExportarClasificacion"}},
        {"BCompPart", {"BPartMarcasAnunciadas"}},
        {"BCompTiposApnea", {}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.opener);
        click(p.opener);
        for (const char* b : p.buttons) {
            auto* button = find<QAbstractButton>(b);
            if (button && button->isEnabled()) button->click();
            QApplication::processEvents();
        }
        if (!find<QAbstractButton>("BVolverGeneral")->isVisible()) continue;
        click("BMenuInicial");
        click("BCompeticiones");
        selectRow("GridCompeticiones", 0);
    }
    // Only the program's own messages: no internal error reached the user.
    for (const auto& t : boxes.texts)
        EXPECT_TRUE(t.contains(QStringLiteral("modalidad")) ||
                    t.contains(QStringLiteral("tipos de apnea")) ||
                    t.contains(QStringLiteral("archivo")))
            << t.toStdString();
    EXPECT_EQ(sql("select count(*) from competiciones"), "2");
}

// Leaving a page or closing the window with an edit pending never loses it silently.
TEST_F(BadInput, PendingEditsAreSavedOrAskedAbout) {
    click("BCompPart");
    typeInto("GridParticipantes", 0, 1, "Ana María");
    click("BMenuInicial");
    EXPECT_EQ(sql("select Nombre from participantes where id_part = 1"), "Ana María");

    click("BCompeticiones");
    click("BCompPart");
    typeInto("GridParticipantes", 1, 0, "1"); // cannot be saved: Ana has number 1
    boxes.texts.clear();
    boxes.reply = QMessageBox::No; // "¿Desea salir de todos modos…?" → No
    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(DM->QParticipantes.isEditing());
    EXPECT_EQ(boxes.texts.size(), 2u) << allTold(); // the refusal, then the question
    EXPECT_EQ(sql("select group_concat(id_part) from participantes"), "1,2");
}

} // namespace
} // namespace pelagor
