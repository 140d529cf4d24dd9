// The workbooks read back from their zip: sheets per discipline, typed cells with their number
// formats, the bold frozen headers, the title, a failed write, the data module's state after
// an export, and LibreOffice's reading of a duration.
#include "exchange/XlsxExport.h"

#include "core/Errors.h"
#include "data/DataFixture.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace pelagor {
namespace {

namespace fs = std::filesystem;
using db::Value;

// One cell as a spreadsheet reads it: a number (with its number format) or a text.
struct ReadCell {
    // Set by readBook when the c element has no t attribute or has t="n"; value then holds the
    // parsed v text and text stays empty.
    bool number = false;
    double value = 0;
    std::string text;
    std::string format; // the number format's code, "" for General
    // True when the cell's style points at a font that has a b element in styles.xml.
    bool bold = false;
};

// One worksheet as readBook finds it: the name comes from workbook.xml and the content from the
// worksheet part at the same position.
struct ReadSheet {
    std::string name;
    std::map<std::string, ReadCell> cells; // by reference, "B2"
    // Set only by a pane that is frozen, splits at row 1 and has no column split. A later pane
    // element overwrites an earlier one.
    bool topRowFrozen = false;
    // Each col element's width is copied to every column from min to max, so min 2 and max 4 give
    // three entries with the same width.
    std::map<int, double> widths; // by column, from 1
};

struct ReadBook {
    std::vector<ReadSheet> sheets;
    std::string title;
    // Searches by name in workbook order. A missing sheet throws, which fails the calling test
    // instead of handing back an empty sheet.
    const ReadSheet& sheet(const std::string& name) const {
        for (const auto& s : sheets)
            if (s.name == name) return s;
        throw std::runtime_error("no sheet " + name);
    }
};

// An absent attribute gives an empty string, which the pane check relies on for xSplit.
std::string attr(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QString::fromUtf8(name)).toString().toStdString();
}

// Matches only start tags, by local name, so a namespace prefix on the element does not stop a
// match.
bool isElement(const QXmlStreamReader& xml, const char* name) {
    return xml.isStartElement() && xml.name() == QString::fromUtf8(name);
}

// Every part of the zip by name; a part whose XML does not parse fails the test.
std::map<std::string, std::string> unzip(const std::string& path) {
    std::map<std::string, std::string> parts;
    QuaZip zip(QString::fromStdString(path));
    // EXPECT rather than ASSERT, so the function goes on after a failed open and returns whatever
    // parts it found.
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip)) << path;
    // Visits each entry in the archive's own order and stores all of its bytes before they are
    // parsed.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        parts[zip.getCurrentFileName().toStdString()] = bytes.toStdString();
        // A second pass over the same bytes only checks that they are well formed; nothing from it
        // is kept. Every entry must parse, not just the parts read later.
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError())
            << zip.getCurrentFileName().toStdString() << ": " << xml.errorString().toStdString();
    }
    return parts;
}

// Parses in dependency order. Shared strings and styles come first because cells refer to them by
// index, then the sheet list, then each sheet part, then the title.
ReadBook readBook(const std::string& path) {
    const auto parts = unzip(path);
    // A missing part yields an empty string, so its reader loop finds no elements and the data
    // that depends on it stays empty.
    auto part = [&](const std::string& name) {
        const auto it = parts.find(name);
        return it == parts.end() ? std::string() : it->second;
    };
    ReadBook book;

    // Filled by position, so a cell of type s whose v is 3 takes strings[3].
    std::vector<std::string> strings;
    for (QXmlStreamReader xml(QByteArray::fromStdString(part("xl/sharedStrings.xml")));
         !xml.atEnd();)
        if (xml.readNext(); isElement(xml, "t"))
            strings.push_back(xml.readElementText().toStdString());

    // Styles: the number formats by id, the fonts' boldness, and per cell style its format
    // and font.
    std::map<int, std::string> formats;
    // One entry per font element, in order, so the index into this vector is the fontId that cell
    // styles use.
    std::vector<bool> boldFonts;
    std::vector<std::pair<int, int>> xfs; // numFmtId, fontId
    // Only xf elements inside cellXfs count as cell styles. cellStyleXfs also holds xf elements,
    // which would shift the indices that a cell's s attribute uses.
    bool inCellXfs = false;
    for (QXmlStreamReader xml(QByteArray::fromStdString(part("xl/styles.xml"))); !xml.atEnd();) {
        xml.readNext();
        // Only custom formats appear as numFmt elements. A built-in id has none here, so a cell
        // using one reads back with an empty format.
        if (isElement(xml, "numFmt"))
            formats[std::stoi(attr(xml, "numFmtId"))] = attr(xml, "formatCode");
        if (isElement(xml, "font")) boldFonts.push_back(false);
        // A b element marks the font that was opened most recently.
        if (isElement(xml, "b") && !boldFonts.empty()) boldFonts.back() = true;
        if (xml.isStartElement() && xml.name() == QStringLiteral("cellXfs")) inCellXfs = true;
        if (xml.isEndElement() && xml.name() == QStringLiteral("cellXfs")) inCellXfs = false;
        if (inCellXfs && isElement(xml, "xf"))
            xfs.emplace_back(std::stoi(attr(xml, "numFmtId")), std::stoi(attr(xml, "fontId")));
    }

    // The order of sheet elements here is the order of book.sheets, and so the order the tests
    // check.
    for (QXmlStreamReader xml(QByteArray::fromStdString(part("xl/workbook.xml"))); !xml.atEnd();)
        if (xml.readNext(); isElement(xml, "sheet")) {
            ReadSheet sheet;
            sheet.name = attr(xml, "name");
            book.sheets.push_back(std::move(sheet));
        }
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        ReadSheet& sheet = book.sheets[i];
        // The i-th sheet of workbook.xml is read from sheet<i+1>.xml, so DIN, listed first, comes
        // from sheet1.xml.
        QXmlStreamReader xml(QByteArray::fromStdString(
            part("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (isElement(xml, "pane"))
                sheet.topRowFrozen = attr(xml, "state") == "frozen" && attr(xml, "ySplit") == "1" &&
                                     attr(xml, "xSplit").empty();
            // stod and stoi throw on an attribute that is missing or not numeric, which fails the
            // test.
            if (isElement(xml, "col"))
                for (int c = std::stoi(attr(xml, "min")); c <= std::stoi(attr(xml, "max")); ++c)
                    sheet.widths[c] = std::stod(attr(xml, "width"));
            if (!isElement(xml, "c")) continue;
            // Cells without an s attribute keep the default of an empty format and not bold.
            const std::string ref = attr(xml, "r"), type = attr(xml, "t"), style = attr(xml, "s");
            ReadCell cell;
            if (!style.empty()) {
                // The s attribute indexes cellXfs. at() throws on an index past the end, and the
                // font index does the same on boldFonts.
                const auto [numFmt, font] = xfs.at(std::stoul(style));
                cell.format = formats.count(numFmt) ? formats[numFmt] : "";
                cell.bold = boldFonts.at(static_cast<std::size_t>(font));
            }
            std::string v;
            // Reads up to the cell's own end tag and keeps the last v or t text, so an inline
            // string is found through its t element.
            while (xml.readNext(), !(xml.isEndElement() && xml.name() == QStringLiteral("c")))
                if (isElement(xml, "v") || isElement(xml, "t"))
                    v = xml.readElementText().toStdString();
            // No t attribute means a number. stod throws on an empty v, so a numeric cell without
            // a value fails the test.
            if (type.empty() || type == "n") {
                cell.number = true;
                cell.value = std::stod(v);
            } else {
                // Shared strings are looked up by index. Any other type keeps the raw text of v or
                // t.
                cell.text = type == "s" ? strings.at(std::stoul(v)) : v;
            }
            // Only c elements that exist are stored. Cells the export leaves out are absent from
            // the map, which check treats as empty.
            sheet.cells[ref] = cell;
        }
    }
    // The title element of docProps/core.xml, matched by local name, gives the workbook title.
    for (QXmlStreamReader xml(QByteArray::fromStdString(part("docProps/core.xml"))); !xml.atEnd();)
        if (xml.readNext(); isElement(xml, "title"))
            book.title = xml.readElementText().toStdString();
    return book;
}

// What a cell must hold: a text, a plain number, or a number under a format.
struct Expect {
    const char* sheet;
    const char* ref;
    std::optional<double> number; // empty: a text (or, with text "", no cell at all)
    std::string text;
    // The expected number format code. It is empty for General and for text cells.
    std::string format;
};

// Each expectation is traced as sheet!ref. One with no number and no text asserts that the cell is
// absent. Boldness is expected only where the row part of the reference is exactly "1": "C1" is
// bold, while "C10" gives "10" and is not.
void check(const ReadBook& book, const std::vector<Expect>& expected) {
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::string(e.sheet) + "!" + e.ref);
        const ReadSheet& sheet = book.sheet(e.sheet);
        const auto it = sheet.cells.find(e.ref);
        if (!e.number && e.text.empty()) {
            EXPECT_EQ(it, sheet.cells.end()) << "the cell is not empty";
            continue;
        }
        // ASSERT returns from check itself, so the remaining expectations in this call are skipped
        // when a cell is missing.
        ASSERT_NE(it, sheet.cells.end());
        const ReadCell& cell = it->second;
        EXPECT_EQ(cell.number, e.number.has_value());
        if (e.number) {
            EXPECT_NEAR(cell.value, *e.number, 1e-9);
        }
        // Compared for number cells too, where both texts must be empty.
        EXPECT_EQ(cell.text, e.text);
        EXPECT_EQ(cell.format, e.format);
        // Only the headers are bold.
        EXPECT_EQ(cell.bold, std::string_view(e.ref).substr(1) == "1");
    }
}

// Seconds in a day. Durations and clock times are stored as fractions of a day, so 245 s is 245 /
// 86400 ≈ 0.002836.
constexpr double kDay = 86400;

// A competition with a distance and a timed discipline: three athletes, their announcements
// and results, and penalty codes under AIDA.
class XlsxExport : public test::DataFixture {
protected:
    // Tests that address the competition by the literal id 1 rely on this being the first one
    // added.
    std::int64_t comp = 0;
    // The export target, libro.xlsx in the working folder. The failure test checks that it is
    // never created.
    std::string path;

    // Announcements are made per discipline after switching qMarcas. Results are created only once
    // both disciplines have their announcements, and are then edited directly in the table.
    void SetUp() override {
        DataFixture::SetUp();
        setCatalogue({"DIN", "STA"});
        comp = addCompetition("Open Madrid");
        dm->actualizar();
        addParticipant(1, "Ana Peña", "F");
        addParticipant(2, "Bea", "F");
        addParticipant(3, "Carlos", "M");
        // Only Ana gets a team, which the classification sheet shows in column C.
        exec("update participantes set Equipo = 'Orcas' where id_part = 1");
        dm->cambiarModalidad(dm->qMarcas, "DIN");
        announce(1, 75);
        announce(2, 100);
        announce(3, 50);
        dm->cambiarModalidad(dm->qMarcas, "STA");
        // Read back in STA as 6 × 60 + 30 = 390 s for Ana in C3 and 4 × 60 + 5 = 245 s for Bea in
        // C2.
        announce(1, 0, 6, 30);
        announce(2, 0, 4, 5);
        dm->actualizar();
        dm->crearResultados();
        exec("update resultados set Unidades = 80, Penal = 0, Puntos = 80, Resultado = 1, "
             "Observaciones = 'Limpia' where id_part = 1 and Cod_apnea = 'DIN'");
        // Resultado -1 is exported as the text NP in DIN!H4.
        exec("update resultados set Resultado = -1 where id_part = 2 and Cod_apnea = 'DIN'");
        exec("update resultados set Unidades = 400, Penal = 0, Puntos = 400, Resultado = 1 "
             "where id_part = 1 and Cod_apnea = 'STA'");
        // With Penal 2, 200.5 units become 198.5 points. These are the values STA row 2 expects in
        // D2, E2 and F2.
        exec("update resultados set Unidades = 200.5, Penal = 2, Puntos = 198.5, Resultado = 1 "
             "where id_part = 2 and Cod_apnea = 'STA'");
        path = (fs::current_path() / "libro.xlsx").string();
    }
};

TEST_F(XlsxExport, ResultsHoldNumbersDurationsAndTextsPerDiscipline) {
    // Codes are saved under AIDA. The saved code START with count 2 is exported as "START×2" in
    // STA!J2.
    dm->setRuleSet(Value{comp}, "AIDA");
    dm->cambiarModalidad(dm->QResultados, "STA");
    {
        TDM::ResultSave save;
        save.idComp = Value{comp};
        save.codApnea = Value{std::string("STA")};
        save.idPart = Value{std::int64_t{2}};
        // Positions the results query on Bea so that guardarResultado stores the codes for that
        // row.
        ASSERT_TRUE(dm->QResultados.locate("id_part", save.idPart));
        save.codes = {{"START", 2}};
        dm->guardarResultado(dm->QResultados, save);
    }
    // The cursor is left on Ana so the test can show the export restores the discipline, the query
    // parameter and the record position.
    ASSERT_TRUE(dm->QResultados.locate("id_part", Value{std::int64_t{1}}));
    const int recNo = dm->QResultados.recNo();

    exchange::exportarLibroResultados(*dm, path);

    // The data module is where it was.
    EXPECT_EQ(dm->currentDisciplineCode(), "STA");
    EXPECT_EQ(db::displayText(dm->QResultados.param("apnea")), "STA");
    EXPECT_EQ(dm->QResultados.recNo(), recNo);
    EXPECT_EQ(dm->QResultados.asInteger("id_part"), 1);

    const ReadBook book = readBook(path);
    // Exactly one sheet for each of the two disciplines in the catalogue.
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "DIN");
    EXPECT_EQ(book.sheets[1].name, "STA");
    EXPECT_EQ(book.title, "Open Madrid - Resultados");
    const char* headers[] = {"ID",     "Nombre",        "M.A.",      "M.R.",    "Penal",
                             "Puntos", "Observaciones", "Resultado", "Tarjeta", "Penalizaciones"};
    for (const ReadSheet& sheet : book.sheets) {
        SCOPED_TRACE(sheet.name);
        EXPECT_TRUE(sheet.topRowFrozen);
        // Columns A to J: 'A' + c spells the reference, so c = 9 gives J1.
        for (int c = 0; c < 10; ++c) {
            const ReadCell& h = sheet.cells.at(std::string(1, static_cast<char>('A' + c)) + "1");
            EXPECT_EQ(h.text, headers[c]);
            EXPECT_TRUE(h.bold);
        }
    }
    // Rows in the order of the announcements: DIN Carlos, Ana, Bea; STA Bea, Ana.
    const std::string none;
    check(book, {
                    {"DIN", "A2", 3, none, none},
                    {"DIN", "B2", {}, "Carlos", none},
                    {"DIN", "C2", 50, none, none},
                    {"DIN", "D2", {}, none, none}, // nothing entered yet: empty cells
                    {"DIN", "F2", {}, none, none},
                    {"DIN", "H2", {}, none, none},
                    {"DIN", "B3", {}, "Ana Peña", none},
                    {"DIN", "C3", 75, none, none},
                    {"DIN", "D3", 80, none, none},
                    {"DIN", "E3", 0, none, none},
                    {"DIN", "F3", 80, none, none},
                    {"DIN", "G3", {}, "Limpia", none},
                    {"DIN", "H3", {}, "OK", none},
                    {"DIN", "I3", {}, "Blanca", none},
                    {"DIN", "H4", {}, "NP", none},
                    {"STA", "A2", 2, none, none},
                    {"STA", "C2", 245 / kDay, none, "[mm]:ss"},
                    {"STA", "D2", 200.5 / kDay, none, "[mm]:ss"},
                    {"STA", "E2", 2, none, none},
                    {"STA", "F2", 198.5, none, none},
                    {"STA", "J2", {}, "START×2", none},
                    {"STA", "C3", 390 / kDay, none, "[mm]:ss"},
                    {"STA", "D3", 400 / kDay, none, "[mm]:ss"},
                    {"STA", "A4", {}, none, none},
                });
    // Each column fits its longest text, headers included.
    const ReadSheet& din = book.sheet("DIN");
    // EXPECT_NEAR accepts a width anywhere from 9 to 11, and from 14 to 16 for the next check.
    EXPECT_NEAR(din.widths.at(2), 10, 1); // "Ana Peña"
    EXPECT_NEAR(din.widths.at(7), 15, 1); // "Observaciones"
}

TEST_F(XlsxExport, StartListsGiveNumbersDurationsAndClockTimesWithTheirPauses) {
    // A pause due a quarter of an hour after the first top comes after the second group.
    {
        // Written in the working folder with CRLF line ends. The section name joins the
        // competition id and the discipline code, so only DIN gets the pause.
        std::ofstream ini("StartList.ini");
        ini << "[" << comp << "-DIN]\r\npausaCada=0:15\r\n";
    }
    // The start-list query is left on STA to show the export puts it back there.
    dm->cambiarModalidad(dm->qMarcasStartList, "STA");
    exchange::exportarLibroStartList(*dm, path);
    EXPECT_EQ(db::displayText(dm->qMarcasStartList.param("apnea")), "STA");
    // STA has two announcements, so the restored query still holds two records.
    EXPECT_EQ(dm->qMarcasStartList.recordCount(), 2);

    const ReadBook book = readBook(path);
    EXPECT_EQ(book.title, "Open Madrid - Start List");
    const std::string none, clock = "hh:mm:ss";
    // A clock time as a fraction of a day: at(8, 30) is 30600 / 86400 ≈ 0.354167.
    auto at = [](int h, int m) { return (h * 3600 + m * 60) / kDay; };
    // Tops are 10 minutes apart at 8:30 and 8:40, then comes the empty pause row, and the third
    // athlete's top is at 9:20.
    check(book, {
                    {"DIN", "A1", {}, "Ord", none},
                    {"DIN", "C1", {}, "Marca", none},
                    {"DIN", "F1", {}, "OT", none},
                    {"DIN", "G1", {}, none, none},
                    {"DIN", "A2", 1, none, none},
                    {"DIN", "B2", {}, "Carlos", none},
                    {"DIN", "C2", 50, none, none},
                    {"DIN", "D2", at(7, 42), none, clock},
                    {"DIN", "E2", at(8, 27), none, clock},
                    {"DIN", "F2", at(8, 30), none, clock},
                    {"DIN", "F3", at(8, 40), none, clock},
                    {"DIN", "A4", {}, none, none}, // the pause
                    {"DIN", "F4", {}, none, none},
                    {"DIN", "A5", 3, none, none},
                    {"DIN", "C5", 100, none, none},
                    {"DIN", "F5", at(9, 20), none, clock},
                    {"STA", "C1", {}, "Tiempo", none},
                    {"STA", "B2", {}, "Bea", none},
                    {"STA", "C2", 245 / kDay, none, "[mm]:ss"},
                    {"STA", "C3", 390 / kDay, none, "[mm]:ss"},
                });
    EXPECT_TRUE(book.sheet("STA").topRowFrozen);
}

TEST_F(XlsxExport, ClassificationsTakeTheCategoryAndTypeTheMarks) {
    // The last value of each row is the mark as text. "06:40" is exported as the duration 400 /
    // kDay in STA!D2, "00.00" as the number 0 in DIN!D3, and "DQ?" stays text.
    exec("insert into clasificacion_modalidad values (1, 'DIN', 1, 80, 'F', '80.00'),"
         " (1, 'DIN', 2, NULL, 'F', '00.00'), (1, 'DIN', 3, 50, 'M', '50.00'),"
         " (1, 'STA', 1, 400, 'F', '06:40'), (1, 'STA', 2, 198.5, 'F', 'DQ?')");
    // The page shows the men of DIN.
    auto& q = dm->qClasificacion;
    q.setParam("codigo", Value{comp});
    q.setParam("apnea", Value{std::string("DIN")});
    // The on-screen filter picks the men. Exporting the women's category must leave it, the
    // discipline and the current record as they were.
    q.setFilter("sexo like 'M'");
    q.setFiltered(true);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);

    // The category is passed separately, so the workbook holds only the F rows whatever the
    // query's filter is.
    exchange::exportarLibroClasificacion(*dm, exchange::Categoria::Femenina, path);
    EXPECT_EQ(q.filter(), "sexo like 'M'");
    EXPECT_EQ(db::displayText(q.param("apnea")), "DIN");
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.asString("Nombre"), "Carlos");

    const ReadBook book = readBook(path);
    EXPECT_EQ(book.title, "Open Madrid - Clasificación - Femenina");
    const std::string none;
    check(book, {
                    {"DIN", "A1", {}, "Posición", none},
                    {"DIN", "A2", 1, none, none},
                    {"DIN", "B2", {}, "Ana Peña", none},
                    {"DIN", "C2", {}, "Orcas", none},
                    {"DIN", "D2", 80, none, none},
                    {"DIN", "E2", 80, none, none},
                    {"DIN", "A3", 2, none, none},
                    {"DIN", "D3", 0, none, none},
                    {"DIN", "E3", {}, none, none},
                    {"DIN", "A4", {}, none, none}, // Carlos is no woman
                    {"STA", "D2", 400 / kDay, none, "[mm]:ss"},
                    {"STA", "D3", {}, "DQ?", none}, // a mark typed by hand stays as typed
                });
}

// Names and codes another program stored: bytes that are not UTF-8, characters a sheet name
// cannot hold, and a code that differs from another only in letter case.
TEST_F(XlsxExport, TextsAndCodesFromOtherProgramsKeepTheWorkbookReadable) {
    // \xF1 is a single Latin-1 byte and not valid UTF-8. The string is split so the next "a" is
    // not read as part of the hex escape.
    exec("update participantes set Nombre = 'Pe\xF1"
         "a' where id_part = 3");
    exec("update competiciones set Nombre = 'Pe\xF1"
         "as' where id = 1");
    // "A/B:1" holds characters a sheet name cannot take. "din" differs from DIN only in case and
    // is exported as "din (2)".
    exec("insert into Tipos_Apneas values (1, 'A/B:1'), (1, 'din')");
    // Reopened so that the renamed competition is read again for the workbook title.
    dm->QCompeticiones.close();
    dm->QCompeticiones.open();
    dm->actualizar();
    exchange::exportarLibroResultados(*dm, path);
    const ReadBook book = readBook(path); // every part parses as XML
    ASSERT_EQ(book.sheets.size(), 4u);
    EXPECT_EQ(book.sheets[0].name, "A_B_1");
    EXPECT_EQ(book.sheets[1].name, "DIN");
    EXPECT_EQ(book.sheets[2].name, "STA");
    EXPECT_EQ(book.sheets[3].name, "din (2)");
    EXPECT_EQ(book.sheet("DIN").cells.at("B2").text, "Peña");
    EXPECT_EQ(book.title, "Peñas - Resultados");
}

TEST_F(XlsxExport, AFailureNamesTheFileInSpanishAndLeavesNoFile) {
    fs::create_directory("carpeta");
    // Each case is run against both exports that report the file, and then against the
    // classification export.
    const struct {
        const char* what;
        std::string target;
        bool withoutDisciplines;
        const char* says;
    } cases[] = {
        {"missing folder", (fs::current_path() / "no-existe" / "libro.xlsx").string(), false,
         "No se ha podido escribir el archivo «"},
        {"a folder in the way", (fs::current_path() / "carpeta").string(), false,
         "No se ha podido escribir el archivo «"},
        {"no disciplines", path, true, "La competición no tiene modalidades"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withoutDisciplines) {
            // A new competition is given the catalogue's disciplines; these are taken away.
            const std::int64_t empty = addCompetition("Vacía");
            exec("delete from Tipos_Apneas where id_comp = " + std::to_string(empty));
            dm->actualizar();
        }
        // Both exports must throw a runtime_error whose message starts with the case's text and
        // contains the target path.
        for (auto* run : {&exchange::exportarLibroStartList, &exchange::exportarLibroResultados}) {
            try {
                run(*dm, c.target);
                // Reached only when the export did not throw.
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                const std::string message = e.what();
                // rfind from position 0 tests for a prefix: it returns 0 only when the message
                // starts with says.
                EXPECT_EQ(message.rfind(c.says, 0), 0u) << message;
                EXPECT_NE(message.find(c.target), std::string::npos) << message;
            }
        }
        // For the classification export only the exception type is checked, not its message.
        EXPECT_THROW(
            exchange::exportarLibroClasificacion(*dm, exchange::Categoria::Todos, c.target),
            std::runtime_error);
    }
    EXPECT_FALSE(fs::exists("no-existe"));
    // The folder that stood in the way must survive the failed write, still empty.
    EXPECT_TRUE(fs::is_directory("carpeta"));
    EXPECT_TRUE(fs::is_empty("carpeta"));
    EXPECT_FALSE(fs::exists(path));
    // Nothing is left in the working folder either.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        EXPECT_EQ(entry.path().extension().string().find("xlsx"), std::string::npos)
            << entry.path();
}

TEST_F(XlsxExport, LibreOfficeShowsAStaticAsMinutesAndSecondsAndADistanceAsANumber) {
    // Skipped when soffice cannot be found on the PATH.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    exchange::exportarLibroResultados(*dm, path);
    // Every sheet to a file of its own ("libro-DIN.csv", "libro-STA.csv"), cells as shown.
    const std::string command =
        "soffice -env:UserInstallation=file://" + (fs::current_path() / "profile").string() +
        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,"
        "true,false,false,-1' --outdir out '" +
        path + "' >/dev/null 2>&1";
    // A non-zero exit fails the test here, before the CSV files are read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto read = [](const char* file) {
        std::ifstream in(fs::path("out") / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A file that was not written reads as an empty string, so the checks below fail and print the
    // empty text.
    const std::string din = read("libro-DIN.csv"), sta = read("libro-STA.csv");
    // Each pattern starts after a newline so that it matches the start of a data row. "06:30" and
    // "06:40" show that 390 s and 400 s are displayed through the [mm]:ss format.
    EXPECT_NE(din.find("\n1;Ana Peña;75;80;0;80;Limpia;OK;Blanca;"), std::string::npos) << din;
    EXPECT_NE(sta.find("\n1;Ana Peña;06:30;06:40;0;400;;OK;Blanca;"), std::string::npos) << sta;
}

} // namespace
} // namespace pelagor
