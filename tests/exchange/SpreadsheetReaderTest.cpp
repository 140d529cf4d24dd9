// The spreadsheet readers: CSV text, files written by LibreOffice, workbooks built here to show
// what other programs write, hostile files, and mutated bytes.
#include "exchange/Workbook.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace pelagor::exchange;
namespace fs = std::filesystem;

namespace {

// The build supplies this directory; the tests below read entries.csv, entries.xlsx, entries.ods,
// typed.xlsx and typed.ods from it.
const fs::path kData = PELAGOR_EXCHANGE_TEST_DATA;

using Kind = Cell::Kind;
using Parts = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps every byte as stored, so zip headers and CR LF line ends reach the readers and
// the mutators unchanged.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A scratch directory per test, under the system temporary directory and named with a
// random_device suffix; it is removed with all it holds when the object goes out of scope.
class TempDir {
public:
    TempDir() {
        mPath = fs::temp_directory_path() /
                ("pelagor-readers-" + std::to_string(std::random_device{}()));
        fs::create_directories(mPath);
    }
    // The error_code overload of remove_all keeps a failed cleanup from throwing out of the
    // destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
    // Only builds the path; nothing is created, so a test can name a file that never exists, as
    // the missing-file case does.
    std::string file(const std::string& name) const { return (mPath / name).string(); }
    // Overwrites any earlier file of that name and returns its path, so a case table can write and
    // name a file in one expression.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    fs::path mPath;
};

// EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns void;
// the parts go into the archive in the order given.
std::string writeZip(const std::string& path, const Parts& parts) {
    QuaZip zip(QString::fromStdString(path));
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& [name, content] : parts) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(name))));
        // The explicit size keeps embedded NUL bytes in a part's content.
        file.write(content.data(), static_cast<qint64>(content.size()));
        file.close();
    }
    zip.close();
    return path;
}

// The parts of a small XLSX workbook: one sheet holding `sheetData`, and the given styles and
// shared strings when not empty.
Parts xlsxParts(const std::string& sheetXml, const std::string& stylesXml = "",
                const std::string& stringsXml = "",
                const std::string& sheetsXml = R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/>)",
                const std::string& workbookPr = "") {
    // The r prefix must be declared because the sheet elements in sheetsXml carry r:id attributes.
    const std::string ns =
        R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
        R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    // Joined with "worksheet" or "chartsheet" below to form the relationship types that tell a
    // worksheet from a chart sheet.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // rId1 points at the one worksheet part and rId9 at a chart sheet part that is never written.
    // A sheet text starting with "<?xml" or "<!" goes in as a whole document, so a test can supply
    // its own prolog or DTD.
    Parts parts = {
        {"xl/workbook.xml",
         "<workbook " + ns + ">" + workbookPr + "<sheets>" + sheetsXml + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
             rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)" +
             R"(<Relationship Id="rId9" Type=")" + rel +
             R"(chartsheet" Target="/xl/chartsheets/sheet1.xml"/>)" + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml.rfind("<?xml", 0) == 0 || sheetXml.rfind("<!", 0) == 0
                                         ? sheetXml
                                         : "<worksheet " + ns + ">" + sheetXml + "</worksheet>"},
    };
    // With no styles the part is left out, so s attributes in the sheet refer to no cell formats.
    if (!stylesXml.empty())
        parts.push_back({"xl/styles.xml", "<styleSheet " + ns + ">" + stylesXml + "</styleSheet>"});
    // Left out when empty; the missing-shared-string case relies on this, since its t="s" cell
    // then points into no string table at all.
    if (!stringsXml.empty())
        parts.push_back({"xl/sharedStrings.xml", "<sst " + ns + ">" + stringsXml + "</sst>"});
    return parts;
}

// The mimetype entry comes first and the content declares the office, table, text and style
// prefixes the test tables use; an empty tablesXml gives a spreadsheet with no table, as the
// no-tables case needs.
Parts odsParts(const std::string& tablesXml) {
    return {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml",
         R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
         R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
         R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
         R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0">)"
         "<office:body><office:spreadsheet>" +
             tablesXml + "</office:spreadsheet></office:body></office:document-content>"}};
}

// The rows as texts: an empty cell "", a number its value, a boolean "true"/"false".
std::vector<std::vector<std::string>> texts(const Sheet& sheet) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : sheet.rows) {
        // A row with no cells still gets an empty line, so expectations can hold {} for an empty
        // row in its place.
        auto& line = out.emplace_back();
        for (const Cell& c : row)
            line.push_back(c.text);
    }
    return out;
}

// Out-of-range positions return a shared default-constructed Cell instead of failing, since
// readers drop trailing empty cells and rows and tests still probe those positions.
const Cell& at(const Sheet& sheet, std::size_t row, std::size_t column) {
    static const Cell empty;
    if (row >= sheet.rows.size() || column >= sheet.rows[row].size()) return empty;
    return sheet.rows[row][column];
}

// Returns the ReadError message, or "(no error)" when the read succeeds; exceptions of other types
// propagate to gtest. None of the expected messages occurs in "(no error)", so a read that does
// not fail makes the find below fail.
std::string readError(const std::function<void()>& read) {
    try {
        read();
    } catch (const ReadError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---------------------------------------------------------------- CSV

TEST(CsvReader, ReadsFieldsAsSpreadsheetsWriteThem) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        std::string bytes;
        Rows rows;
    };
    // The UTF-16 case passes an explicit length of 10 because the literal holds NUL bytes. "sep=,"
    // names the separator and yields no row of its own, and an unclosed quote takes the rest of
    // the text, line feeds included, into one cell.
    const std::vector<Case> cases = {
        {"semicolons, quotes, CR LF",
         "Nombre;Equipo\r\n\"P\xC3\xA9rez; \"\"el R\xC3\xA1pido\"\"\";Sur\r\n",
         {{"Nombre", "Equipo"}, {"P\xC3\xA9rez; \"el R\xC3\xA1pido\"", "Sur"}}},
        {"commas, LF, no end of line at the end",
         "a,b,c\n1,2,3",
         {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"tabs, CR", "a\tb\r1\t2\r", {{"a", "b"}, {"1", "2"}}},
        {"decimal commas do not make commas the separator",
         "Nombre;Marca\nAna;6,30\nLuis;5,45\n",
         {{"Nombre", "Marca"}, {"Ana", "6,30"}, {"Luis", "5,45"}}},
        {"a separator inside quotes does not count",
         "\"a;b\",c,d\n\"e;f\",g,h\n",
         {{"a;b", "c", "d"}, {"e;f", "g", "h"}}},
        {"line breaks inside quotes are line feeds",
         "a;\"Club\r\nNorte\rSur\";b\n",
         {{"a", "Club\nNorte\nSur", "b"}}},
        {"empty lines at the end are no rows", "a\n;;\n\n\r\n", {{"a"}}},
        {"the separator a spreadsheet names in the first line", "sep=,\na;b,c\n", {{"a;b", "c"}}},
        {"an empty line is an empty row, trailing empty cells dropped",
         "a;b\n\n;;\n;x;\n",
         {{"a", "b"}, {}, {}, {"", "x"}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFNombre;A\n", {{"Nombre", "A"}}},
        {"Windows-1252",
         "Nu\xF1"
         "ez;\x80;\x93x\x94\n",
         {{"Nu\xC3\xB1"
           "ez",
           "\xE2\x82\xAC", "\xE2\x80\x9Cx\xE2\x80\x9D"}}},
        {"UTF-16 with its mark",
         std::string("\xFF\xFE"
                     "A\0;\0\xF1\0\n\0",
                     10),
         {{"A", "\xC3\xB1"}}},
        {"quotes inside a field are text",
         "6'30'';O\"Brien\n\"a\"b;c\n",
         {{"6'30''", "O\"Brien"}, {"ab", "c"}}},
        {"a quote never closed runs to the end", "a;\"b\nc;d\n", {{"a", "b\nc;d\n"}}},
        {"one column", "Nombre\nAna\n", {{"Nombre"}, {"Ana"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // readCsv takes the sheet name from its second argument, not from the bytes.
        const Workbook book = readCsv(c.bytes, "lista");
        ASSERT_EQ(book.sheets.size(), 1u);
        EXPECT_EQ(book.sheets[0].name, "lista");
        EXPECT_EQ(texts(book.sheets[0]), c.rows);
        // CSV cells are never typed: even "6,30" or "1" stays Text, and only an empty cell is
        // Empty.
        for (const auto& row : book.sheets[0].rows)
            for (const Cell& cell : row)
                EXPECT_EQ(cell.kind, cell.text.empty() ? Kind::Empty : Kind::Text);
    }
}

// ---------------------------------------------------------------- files from LibreOffice

// The same entry list as CSV, and as LibreOffice saved it in XLSX and ODS.
TEST(SpreadsheetReader, ReadsTheEntryListLibreOfficeWrote) {
    // For CSV the sheet is named after the file's stem, here "entries".
    const Workbook csv = readSpreadsheet((kData / "entries.csv").string());
    ASSERT_EQ(csv.sheets.size(), 1u);
    EXPECT_EQ(csv.sheets[0].name, "entries");
    const Sheet& text = csv.sheets[0];
    // Five rows, the fourth of them empty, which must stay in place rather than being dropped.
    ASSERT_EQ(text.rows.size(), 5u);
    EXPECT_EQ(at(text, 2, 1).text, "P\xC3\xA9rez; \"el R\xC3\xA1pido\"");
    EXPECT_TRUE(text.rows[3].empty());
    EXPECT_EQ(at(text, 4, 4).text, "Club\nNorte");
    EXPECT_EQ(text.rows[4].size(), 6u); // the empty last field dropped

    for (const char* file : {"entries.xlsx", "entries.ods"}) {
        SCOPED_TRACE(file);
        const Workbook book = readSpreadsheet((kData / file).string());
        ASSERT_EQ(book.sheets.size(), 1u);
        const Sheet& s = book.sheets[0];
        EXPECT_FALSE(s.hidden);
        ASSERT_EQ(s.rows.size(), 5u);
        // Every text cell as in the CSV file.
        for (std::size_t r = 0; r < text.rows.size(); ++r)
            for (std::size_t c = 0; c < text.rows[r].size(); ++c)
                if (at(s, r, c).kind == Kind::Text) {
                    EXPECT_EQ(at(s, r, c).text, at(text, r, c).text);
                }
        EXPECT_EQ(at(s, 2, 1).text, at(text, 2, 1).text);
        // The same cell is Text in the CSV sheet but Number here, since the workbook formats keep
        // its type.
        EXPECT_EQ(at(s, 1, 3).kind, Kind::Number);
        EXPECT_EQ(at(s, 1, 3).number, 1001);
        EXPECT_EQ(at(s, 1, 5).kind, Kind::Time); // "6:30" is six and a half hours to them
        // 6:30 is 6.5 hours, and as a fraction of a day 6.5 / 24 ≈ 0.2708.
        EXPECT_NEAR(at(s, 1, 5).number, 6.5 / 24, 1e-9);
        EXPECT_EQ(at(s, 2, 6).number, 100);
        EXPECT_TRUE(s.rows[3].empty());
        // An empty cell inside a row keeps its column as Empty, while the row keeps all 6 cells.
        EXPECT_EQ(at(s, 4, 3).kind, Kind::Empty);
        EXPECT_EQ(at(s, 4, 4).text, "Club\nNorte");
        EXPECT_EQ(s.rows[4].size(), 6u);
    }
}

// Each file holds two sheets, the second hidden; hidden sheets are still read, with their
// contents.
TEST(SpreadsheetReader, ReadsTypedCellsMergesAndHiddenSheets) {
    for (const char* file : {"typed.xlsx", "typed.ods"}) {
        SCOPED_TRACE(file);
        const Workbook book = readSpreadsheet((kData / file).string());
        ASSERT_EQ(book.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[0].name, "Inscritos");
        EXPECT_FALSE(book.sheets[0].hidden);
        EXPECT_EQ(book.sheets[1].name, "Oculta");
        EXPECT_TRUE(book.sheets[1].hidden);
        EXPECT_EQ(at(book.sheets[1], 0, 0).text, "secreto");

        const Sheet& s = book.sheets[0];
        // The line break and the double space inside the cell text are kept as written.
        EXPECT_EQ(at(s, 1, 0).text, "Ana Garc\xC3\xAD"
                                    "a\nSegunda  l\xC3\xAD"
                                    "nea");
        EXPECT_EQ(at(s, 1, 1).kind, Kind::Date);
        // Dates are day serial numbers, as the spreadsheet stores them.
        EXPECT_EQ(at(s, 1, 1).number, 33010); // 1990-05-17
        EXPECT_EQ(at(s, 1, 2).kind, Kind::Time);
        // Times are fractions of a day: multiplying by 86,400 gives 390 seconds, that is 6 minutes
        // 30 seconds.
        EXPECT_NEAR(at(s, 1, 2).number * 86400, 390, 1e-6);
        EXPECT_EQ(at(s, 1, 4).kind, Kind::Number); // the formula's value
        EXPECT_EQ(at(s, 1, 4).number, 150);
        EXPECT_EQ(at(s, 2, 3).kind, Kind::Boolean);
        // A boolean keeps 1 for true in its number.
        EXPECT_EQ(at(s, 2, 3).number, 1);
        EXPECT_EQ(at(s, 3, 3).kind, Kind::Number);
        EXPECT_DOUBLE_EQ(at(s, 3, 3).number, 0.25);
        // A3:C4 merged: every cell it covers holds its value.
        for (std::size_t r = 2; r <= 3; ++r)
            for (std::size_t c = 0; c <= 2; ++c)
                EXPECT_EQ(at(s, r, c).text, "Club Azul") << r << c;
    }
}

// ---------------------------------------------------------------- what other programs write

TEST(XlsxReader, ReadsStringsNumberFormatsAndPositionsAsOtherProgramsWriteThem) {
    TempDir dir;
    // Cell style s indexes cellXfs: s=1 is format 14, s=2 is 46, s=3 is 22, and s=4 to s=8 are the
    // custom formats 164 to 168. The expectations below count 14 and 22 as dates and 46 as a time.
    // The cellStyleXfs and dxfs entries must not shift that indexing.
    const std::string styles =
        R"(<numFmts><numFmt numFmtId="164" formatCode="[h]:mm:ss"/><numFmt numFmtId="165" formatCode="mm:ss"/>)"
        R"(<numFmt numFmtId="166" formatCode="[$-C0A]d&quot; de &quot;mmmm&quot; de &quot;yyyy"/>)"
        R"(<numFmt numFmtId="167" formatCode="0.00&quot; s&quot;"/><numFmt numFmtId="168" formatCode="[Red]h:mm;@"/></numFmts>)"
        R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs>)"
        R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="46"/><xf numFmtId="22"/><xf numFmtId="164"/>)"
        R"(<xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="168"/></cellXfs>)"
        R"(<dxfs><dxf><numFmt numFmtId="169" formatCode="yyyy"/></dxf></dxfs>)";
    // Index 0 is plain, index 1 joins its rich-text runs and leaves out the phonetic rPh text, and
    // index 2 uses the _xHHHH_ escapes, where _x005F_ stands for an underscore.
    const std::string strings =
        R"(<si><t>Nombre</t></si><si><r><t>Ana </t></r><r><rPr><b/></rPr><t>García</t></r><rPh><t>furigana</t></rPh></si>)"
        R"(<si><t>a_x000D_b_x005F_x</t></si>)";
    // No r on some rows and cells, a gap, rows out of order, and every kind of cell.
    const std::string sheet =
        R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
        R"(<row><c t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c><c t="b"><v>1</v></c>)"
        R"(<c t="e"><v>#DIV/0!</v></c><c t="str"><f>A1&amp;"x"</f><v>Nombrex</v></c><c><f>1+1</f></c></row>)"
        R"(<row r="4"><c r="A4" s="1"><v>45000</v></c><c r="B4" s="2"><v>0.0045138888888889</v></c>)"
        R"(<c r="C4" s="3"><v>45000.5</v></c><c r="D4" s="4"><v>1.25</v></c><c r="E4" s="5"><v>0.0625</v></c>)"
        R"(<c r="F4" s="6"><v>45000</v></c><c r="G4" s="7"><v>62.5</v></c><c r="H4" s="8"><v>0.25</v></c>)"
        R"(<c r="I4" s="0"><v> 7 </v></c><c r="J4" t="s"><v>2</v></c><c r="K4" t="d"><v>2024-05-01T12:00:00</v></c></row>)"
        R"(<row r="3"><c r="B3"><v>3</v></c><c r="Z3" s="1"/></row>)"
        R"(<row r="9" ht="30" customHeight="1"/></sheetData>)"
        R"(<mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="Q7:R8"/></mergeCells>)";
    // The chart sheet's rId9 leads to a chart sheet part, and "Muy oculta" reuses rId1, so it
    // reads the same worksheet as Hoja1.
    const std::string sheets =
        R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/>)"
        R"(<sheet name="Gráfico" sheetId="2" r:id="rId9"/>)"
        R"(<sheet name="Muy oculta" sheetId="3" state="veryHidden" r:id="rId1"/>)";
    const auto path = writeZip(dir.file("b.xlsx"), xlsxParts(sheet, styles, strings, sheets));
    const Workbook book = readXlsx(path);
    ASSERT_EQ(book.sheets.size(), 2u); // the chart sheet holds no cells
    EXPECT_FALSE(book.sheets[0].hidden);
    // veryHidden counts as hidden, like hidden.
    EXPECT_EQ(book.sheets[1].name, "Muy oculta");
    EXPECT_TRUE(book.sheets[1].hidden);

    const Sheet& s = book.sheets[0];
    // Rows are placed by r: the row without r follows row 1 as row 2, and row 4 written before row
    // 3 still lands at index 3. Row 9 has a height but no cells, and the Q7:R8 merge covers only
    // empty cells, so neither adds rows.
    ASSERT_EQ(s.rows.size(), 4u); // the empty row 9 at the end is not made
    EXPECT_EQ(at(s, 0, 0).text, "Nombre");
    // Merge A1:B2 copies A1's value into B1, A2 and B2.
    EXPECT_EQ(at(s, 0, 1).text, "Nombre"); // merged into B1, A2, B2
    EXPECT_EQ(at(s, 0, 2).text, "Ana García");
    // B2 held a boolean in the file but now holds the merge's copy of A1.
    EXPECT_EQ(at(s, 1, 1).text, "Nombre");
    EXPECT_EQ(at(s, 1, 0).text, "Nombre"); // the merge wins over the inline string
    EXPECT_EQ(at(s, 1, 1).kind, Kind::Text);
    // An error value is kept as its text.
    EXPECT_EQ(at(s, 1, 2).text, "#DIV/0!");
    // For a t="str" formula, the cached value in v is read, not the formula.
    EXPECT_EQ(at(s, 1, 3).text, "Nombrex");
    // Row 2 is A2 to E2; E2 is a formula with no cached v and so counts as empty, and as the last
    // cell it is dropped.
    EXPECT_EQ(s.rows[1].size(), 4u); // a formula never calculated is empty
    // Row 3 has only B3 with a value; Z3 carries a style but no value, so it is dropped as a
    // trailing empty cell.
    EXPECT_EQ(s.rows[2].size(), 2u);
    // A3 never appears in the file and is filled in as Empty because B3 follows it.
    EXPECT_EQ(at(s, 2, 0).kind, Kind::Empty);
    EXPECT_EQ(at(s, 2, 1).number, 3);

    struct Expect {
        std::size_t column;
        Kind kind;
        double number;
    };
    // Traced from the styles: column 1 uses format 46 and gives Time, and column 3's [h]:mm:ss
    // value of 1.25 days stays Time. In column 6 the "0.00 s" format has a quoted s, which is
    // literal text and not seconds, so it gives Number. Column 7's colour prefix and text section
    // still leave a Time. Column 8's " 7 " has its spaces trimmed. Column 9 is the string checked
    // after the loop.
    for (const Expect& e : std::vector<Expect>{{0, Kind::Date, 45000},
                                               {1, Kind::Time, 0.0045138888888889},
                                               {2, Kind::Date, 45000.5},
                                               {3, Kind::Time, 1.25},
                                               {4, Kind::Time, 0.0625},
                                               {5, Kind::Date, 45000},
                                               {6, Kind::Number, 62.5},
                                               {7, Kind::Time, 0.25},
                                               {8, Kind::Number, 7},
                                               {10, Kind::Date, 45413.5}}) {
        SCOPED_TRACE(e.column);
        EXPECT_EQ(at(s, 3, e.column).kind, e.kind);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the v text must be turned
        // into the exact same double.
        EXPECT_DOUBLE_EQ(at(s, 3, e.column).number, e.number);
    }
    // _x000D_ becomes a carriage return, and _x005F_x becomes an underscore followed by x.
    EXPECT_EQ(at(s, 3, 9).text, "a\rb_x");
}

// A value of 0 in a 1904-based workbook is read as 1462, its serial in the 1900 count, so Date
// numbers mean the same day whichever system the workbook uses.
TEST(XlsxReader, CountsDatesFrom1904WhereTheWorkbookSaysSo) {
    TempDir dir;
    const auto path = writeZip(
        dir.file("b.xlsx"),
        xlsxParts(R"(<sheetData><row r="1"><c r="A1" s="1"><v>0</v></c></row></sheetData>)",
                  R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)", "",
                  R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/>)",
                  R"(<workbookPr date1904="1"/>)"));
    EXPECT_EQ(at(readXlsx(path).sheets[0], 0, 0).number, 1462); // 1904-01-01
}

// The repeat counts must not be expanded one by one. Two empty rows come first, then a row of
// three empty cells, "x" (whose annotation text is not part of the cell), 2 repeated twice and
// 10^9 empty cells. Then "r" is repeated twice, then 10^9 empty rows, and a second table holds
// only empty rows.
TEST(OdsReader, RepeatedEmptyCellsAndRowsCostNothing) {
    TempDir dir;
    const std::string table =
        R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="2"/>)"
        R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/>)"
        R"(<table:table-cell office:value-type="string"><text:p>x</text:p><office:annotation><text:p>nota</text:p></office:annotation></table:table-cell>)"
        R"(<table:table-cell office:value-type="float" office:value="2" table:number-columns-repeated="2"><text:p>2</text:p></table:table-cell>)"
        R"(<table:table-cell table:number-columns-repeated="1000000000"/></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="string"><text:p>r</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1000000000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
        R"(</table:table><table:table table:name="Vacía"><table:table-row table:number-rows-repeated="1048576"/></table:table>)";
    const auto path = writeZip(dir.file("b.ods"), odsParts(table));
    const Workbook book = readOds(path);
    ASSERT_EQ(book.sheets.size(), 2u);
    const Sheet& s = book.sheets[0];
    // 2 empty rows, the data row and 2 copies of "r" make 5; the trailing empty rows are dropped.
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_TRUE(s.rows[0].empty() && s.rows[1].empty());
    // 3 empty cells, "x" and 2 copies of 2 make 6; the 10^9 trailing empty cells are dropped.
    ASSERT_EQ(s.rows[2].size(), 6u);
    EXPECT_EQ(at(s, 2, 3).text, "x");
    EXPECT_EQ(at(s, 2, 5).number, 2);
    // A float cell also keeps its displayed text.
    EXPECT_EQ(at(s, 2, 5).text, "2");
    EXPECT_EQ(at(s, 4, 0).text, "r");
    EXPECT_TRUE(book.sheets[1].rows.empty()); // an empty sheet is not an error
}

// ---------------------------------------------------------------- bad and hostile files

std::string ole2(bool encrypted) {
    // Three 512-byte sectors: the header, then sector 0 at offset 512 holding the directory, then
    // sector 1 at offset 1024 holding the allocation table.
    std::string file(3 * 512, '\0');
    const unsigned char magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(magic), std::end(magic), file.begin());
    // Little-endian, as the compound file format stores its integers.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(v >> (8 * i));
    };
    file[0x1E] = 9; // 512-byte sectors
    put32(0x30, 0); // the directory in sector 0
    put32(0x4C, 1); // the allocation table in sector 1
    // The other 108 header slots for allocation-table sectors are filled with all-ones, so sector
    // 1 is the only one listed.
    for (int i = 1; i < 109; ++i)
        put32(0x4C + 4 * i, 0xFFFFFFFF);
    // Directory entries are 128 bytes each. A name is written as UTF-16LE with its byte length,
    // terminator included, at offset 64: "Root Entry" has 10 characters, so 22.
    auto name = [&](std::size_t entry, const std::u16string& n) {
        const std::size_t at = 512 + entry * 128;
        for (std::size_t i = 0; i < n.size(); ++i) {
            file[at + 2 * i] = static_cast<char>(n[i] & 0xFF);
            file[at + 2 * i + 1] = static_cast<char>(n[i] >> 8);
        }
        file[at + 64] = static_cast<char>(2 * (n.size() + 1));
    };
    name(0, u"Root Entry");
    // Only the second entry's name differs, and it decides between the encrypted-workbook message
    // and the old-.xls message.
    name(1, encrypted ? u"EncryptionInfo" : u"Workbook");
    put32(1024, 0xFFFFFFFE); // the directory ends in its one sector
    put32(1028, 0xFFFFFFFD);
    return file;
}

TEST(SpreadsheetReader, RefusesBadAndHostileFilesWithASpanishMessage) {
    TempDir dir;
    // Lowered limits let small test files cross them: 1 << 20 is 1,048,576 bytes, the "1 MB" of
    // the messages, and 1,000 cells.
    ReadLimits small;
    small.maxUnpackedBytes = 1 << 20;
    small.maxCells = 1000;

    // 4 << 20 spaces is 4 MiB once unpacked but compresses to very little, so only a check on
    // unpacked size catches it.
    const std::string bigSheet = "<sheetData>" + std::string(4 << 20, ' ') + "</sheetData>";
    const std::string lyingBomb = dir.file("lying.xlsx");
    {
        writeZip(lyingBomb, xlsxParts(bigSheet));
        // The directory says every part is 100 bytes once unpacked.
        std::string bytes = slurp(lyingBomb);
        // The uncompressed size sits at offset 22 of each ZIP local header and at offset 24 of
        // each central directory entry; both are set to 100. The case expects "dañado", not the
        // size message, for a part that unpacks to more than it declares.
        for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
            bytes.replace(at + 22, 4, std::string("\x64\0\0\0", 4));
        for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
            bytes.replace(at + 24, 4, std::string("\x64\0\0\0", 4));
        dir.write("lying.xlsx", bytes);
    }
    // Entities defined in a DTD; the case expects the DTD to be refused rather than its entities
    // expanded.
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>)"
        R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
    // Each merge covers 16,384 cells, under the default cell limit, but 100,000 of them total
    // about 1.6 × 10^9, so only the sum crosses "más de 2.000.000 celdas".
    std::string manyMerges = R"(<sheetData><row><c><v>1</v></c></row></sheetData><mergeCells>)";
    for (int i = 0; i < 100000; ++i)
        manyMerges += R"(<mergeCell ref="A1:XFD1"/>)";
    manyMerges += "</mergeCells>";
    // 100 cells pointing at one 100,000-character shared string make 10 MB of text from a small
    // file, above the 1 MB limit.
    std::string manyCopies = "<sheetData><row>";
    for (int i = 0; i < 100; ++i)
        manyCopies += R"(<c t="s"><v>0</v></c>)";
    manyCopies += "</row></sheetData>";
    // 100,000 lines, above the default limit of 20,000 rows.
    std::string manyLines;
    for (int i = 0; i < 100000; ++i)
        manyLines += "Nombre " + std::to_string(i) + ";1\n";
    std::string manyCells;
    // 1,001 cells, one more than small.maxCells.
    for (int i = 0; i < 1001; ++i)
        manyCells += "<c t=\"b\"><v>1</v></c>";

    struct Case {
        const char* what;
        std::string path;
        const char* message;
        // A default ReadLimits, which the row and cell messages show to be 20,000 rows and
        // 2,000,000 cells.
        ReadLimits limits = {};
    };
    // Limits can be crossed by position alone: row 20001, column XFD (16,384 cells in a row under
    // a limit of 1,000) and a merge over the whole sheet. 20 repeated rows of 40 repeated
    // 2,000-character cells make 1.6 MB. A 2 << 20 byte text file is 2 MiB, and column AAAA lies
    // beyond the last column, XFD.
    const std::vector<Case> cases = {
        {"binary garbage",
         dir.write("a.csv", std::string("\x7f"
                                        "ELF\0\0\0\0\0\0\x02\0",
                                        12)),
         "no es una hoja de cálculo"},
        {"an encrypted workbook", dir.write("e.xlsx", ole2(true)), "protegido con contraseña"},
        {"an old .xls", dir.write("v.xls", ole2(false)), "libro de Excel antiguo (.xls)"},
        {"a damaged zip", dir.write("d.xlsx", "PK\x03\x04 esto no es un zip"), "dañado"},
        {"a zip of something else", writeZip(dir.file("o.zip"), {{"hola.txt", "hola"}}),
         "no es una hoja de cálculo"},
        {"a zip bomb", writeZip(dir.file("bomb.xlsx"), xlsxParts(bigSheet)),
         "más de 1 MB una vez descomprimido", small},
        {"a zip bomb whose directory lies", lyingBomb, "dañado", small},
        {"an ODS bomb",
         writeZip(dir.file("bomb.ods"),
                  odsParts("<table:table>" + std::string(4 << 20, ' ') + "</table:table>")),
         "más de 1 MB una vez descomprimido", small},
        {"spaces without end",
         writeZip(
             dir.file("s.ods"),
             odsParts(
                 R"(<table:table><table:table-row><table:table-cell><text:p><text:s text:c="1000000000"/></text:p></table:table-cell></table:table-row></table:table>)")),
         "más de 1 MB una vez descomprimido", small},
        {"a DTD with entities", writeZip(dir.file("dtd.xlsx"), xlsxParts(laughs)), "DTD"},
        {"a DTD in ODS",
         writeZip(dir.file("dtd.ods"),
                  {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>"}}),
         "DTD"},
        {"malformed XML", writeZip(dir.file("m.xlsx"), xlsxParts("<sheetData><row></sheetData>")),
         "no es válido"},
        {"a workbook without sheets",
         writeZip(dir.file("n.xlsx"), xlsxParts("<sheetData/>", "", "", "")), "ninguna hoja"},
        {"an ODS without tables", writeZip(dir.file("n.ods"), odsParts("")), "ninguna hoja"},
        {"100,000 lines", dir.write("lines.csv", manyLines), "más de 20.000 filas"},
        {"a text file too large", dir.write("big.csv", std::string(2 << 20, 'x')),
         "El archivo ocupa más de 1 MB", small},
        {"a row far down",
         writeZip(dir.file("far.xlsx"),
                  xlsxParts(
                      R"(<sheetData><row r="20001"><c r="A20001"><v>1</v></c></row></sheetData>)")),
         "más de 20.000 filas"},
        {"too many cells",
         writeZip(dir.file("c.xlsx"),
                  xlsxParts("<sheetData><row>" + manyCells + "</row></sheetData>")),
         "más de 1.000 celdas", small},
        {"a cell far right",
         writeZip(dir.file("r.xlsx"),
                  xlsxParts(R"(<sheetData><row><c r="XFD1"><v>1</v></c></row></sheetData>)")),
         "más de 1.000 celdas", small},
        {"a merge over the whole sheet",
         writeZip(
             dir.file("mg.xlsx"),
             xlsxParts(
                 R"(<sheetData><row><c><v>1</v></c></row></sheetData><mergeCells><mergeCell ref="A1:XFD1048576"/></mergeCells>)")),
         "más de 20.000 filas"},
        {"the same merge 100,000 times", writeZip(dir.file("mgs.xlsx"), xlsxParts(manyMerges)),
         "más de 2.000.000 celdas"},
        {"a long text copied into many cells",
         writeZip(dir.file("copies.xlsx"),
                  xlsxParts(manyCopies, "", "<si><t>" + std::string(100000, 'x') + "</t></si>")),
         "más de 1 MB una vez descomprimido", small},
        {"a long text repeated in many cells",
         writeZip(
             dir.file("copies.ods"),
             odsParts(
                 R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="20">)"
                 R"(<table:table-cell office:value-type="string" table:number-columns-repeated="40"><text:p>)" +
                 std::string(2000, 'x') +
                 "</text:p></table:table-cell></table:table-row></table:table>")),
         "más de 1 MB una vez descomprimido", small},
        {"a repeat count of 10^9",
         writeZip(
             dir.file("rep.ods"),
             odsParts(
                 R"(<table:table table:name="T"><table:table-row><table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="1000000000"/></table:table-row></table:table>)")),
         "más de 2.000.000 celdas"},
        {"a row repeated 10^9 times",
         writeZip(
             dir.file("rows.ods"),
             odsParts(
                 R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="1000000000"><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table>)")),
         "más de 20.000 filas"},
        {"a reference outside the sheet",
         writeZip(dir.file("ref.xlsx"),
                  xlsxParts(R"(<sheetData><row><c r="AAAA1"><v>1</v></c></row></sheetData>)")),
         "dañado"},
        {"a shared string that is not there",
         writeZip(dir.file("ss.xlsx"),
                  xlsxParts(R"(<sheetData><row><c t="s"><v>5</v></c></row></sheetData>)")),
         "dañado"},
        {"a missing file", dir.file("no-such-file.csv"), "No se puede abrir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        // gtest evaluates the streamed message only when the expectation fails, so the second read
        // runs just to show the message that came instead.
        EXPECT_NE(readError([&] { readSpreadsheet(c.path, c.limits); }).find(c.message),
                  std::string::npos)
            << readError([&] { readSpreadsheet(c.path, c.limits); });
        // Each refusal must come within 5 seconds, so a limit has to stop the work early rather
        // than after the expansion.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST(SpreadsheetReader, KnowsTheFormatByContentNotByName) {
    TempDir dir;
    // Each file gets another format's extension, so only its content can tell the reader what it
    // is.
    fs::copy_file(kData / "entries.xlsx", dir.file("lista.csv"));
    fs::copy_file(kData / "entries.ods", dir.file("lista.xlsx"));
    fs::copy_file(kData / "entries.csv", dir.file("lista.ods"));
    // The sheet is named "entries" from inside the workbook, not "lista" from the file's stem,
    // which shows it was read as XLSX.
    EXPECT_EQ(readSpreadsheet(dir.file("lista.csv")).sheets[0].name, "entries");
    EXPECT_EQ(at(readSpreadsheet(dir.file("lista.xlsx")).sheets[0], 1, 3).kind, Kind::Number);
    // CSV content under a .ods name is read as CSV: the sheet takes the stem "lista" and cells
    // stay Text.
    const Workbook csv = readSpreadsheet(dir.file("lista.ods"));
    EXPECT_EQ(csv.sheets[0].name, "lista");
    EXPECT_EQ(at(csv.sheets[0], 1, 3).kind, Kind::Text);
}

// A workbook of 1,000 athletes by 10 columns reads in milliseconds, not seconds: no step may
// grow faster than the file.
TEST(SpreadsheetReader, ReadsAThousandRowsQuickly) {
    TempDir dir;
    std::string sheet = "<sheetData>", strings;
    for (int r = 1; r <= 1000; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        strings += "<si><t>Atleta " + std::to_string(r) + "</t></si>";
        // Cell A of row r points at shared string r − 1, which reads "Atleta r".
        sheet += "<c t=\"s\"><v>" + std::to_string(r - 1) + "</v></c>";
        for (int c = 1; c < 10; ++c)
            sheet += "<c><v>" + std::to_string(r * c) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData>";
    const auto path = writeZip(dir.file("big.xlsx"), xlsxParts(sheet, "", strings));
    // The best of three, so that a busy machine does not decide.
    Workbook book;
    // Starts far above any real time, so the first run always sets the minimum.
    double ms = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        book = readXlsx(path);
        ms = std::min(ms, std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - started)
                              .count());
    }
    ASSERT_EQ(book.sheets[0].rows.size(), 1000u);
    EXPECT_EQ(at(book.sheets[0], 999, 9).number, 9000);
    EXPECT_LT(ms, 1000);
    std::cout << "1,000 x 10 XLSX read in " << ms << " ms\n";
}

// ---------------------------------------------------------------- mutated bytes

// Reading any mutation of a real file returns or throws ReadError: never crashes, never hangs.
class MutatedFiles : public ::testing::Test {
protected:
    // A fixed seed gives the same mutations on every run, so a mutation index reported in a
    // failure can be reproduced.
    std::mt19937 rng{20261212};

    std::string mutate(std::string bytes) {
        // rng() % bytes.size() below needs a nonzero size.
        if (bytes.empty()) return bytes;
        // Between 1 and 8 edits.
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < edits; ++i) {
            const std::size_t at = rng() % bytes.size();
            // Each edit overwrites one byte, erases 1 to 16 bytes, inserts 1 to 4 copies of one of
            // seven characters that matter to CSV or XML, or cuts the text off at the position.
            switch (rng() % 4) {
            case 0:
                bytes[at] = static_cast<char>(rng());
                break;
            case 1:
                bytes.erase(at, 1 + rng() % 16);
                break;
            case 2:
                bytes.insert(at, std::string(1 + rng() % 4, "\"<>&;\n\0"[rng() % 7]));
                break;
            default:
                bytes.resize(at);
                break;
            }
            // A cut at position 0 empties the text, and the next modulo would then divide by zero.
            if (bytes.empty()) break;
        }
        return bytes;
    }

    // A ReadError is an accepted outcome; any other std::exception is a failure reported with the
    // file and the mutation's number.
    void readQuietly(const std::string& path, const std::string& what, int i) {
        try {
            readSpreadsheet(path);
        } catch (const ReadError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << " mutation " << i << ": " << e.what();
        }
    }
};

// Mutated text goes straight to readCsv, without a file; an exception other than ReadError escapes
// and fails the test.
TEST_F(MutatedFiles, CsvBytes) {
    const std::string csv = slurp(kData / "entries.csv");
    for (int i = 0; i < 3000; ++i) {
        const std::string bytes = mutate(csv);
        try {
            readCsv(bytes, "x");
        } catch (const ReadError&) {
        }
    }
}

TEST_F(MutatedFiles, WorkbookBytes) {
    TempDir dir;
    for (const char* file : {"typed.xlsx", "typed.ods"}) {
        const std::string original = slurp(kData / file);
        for (int i = 0; i < 1000; ++i) {
            // Every mutation overwrites the same path, so only one file exists at a time.
            const std::string path = dir.write(file, mutate(original));
            readQuietly(path, file, i);
        }
    }
}

// Mutations of the XML itself, zipped again, so that the XML readers see them.
TEST_F(MutatedFiles, WorkbookXml) {
    TempDir dir;
    // Reads every entry's name and contents, in archive order.
    const auto unzip = [](const fs::path& file) {
        Parts parts;
        QuaZip zip(QString::fromStdString(file.string()));
        EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFile part(&zip);
            EXPECT_TRUE(part.open(QIODevice::ReadOnly));
            parts.push_back({zip.getCurrentFileName().toStdString(), part.readAll().toStdString()});
        }
        return parts;
    };
    for (const char* file : {"typed.xlsx", "typed.ods"}) {
        const Parts original = unzip(kData / file);
        for (int i = 0; i < 600; ++i) {
            Parts parts = original;
            // A random part is chosen and only mutated if its name ends in ".xml", so some rounds
            // rezip the original parts unchanged.
            auto& part = parts[rng() % parts.size()];
            if (part.first.size() > 4 && part.first.substr(part.first.size() - 4) == ".xml")
                part.second = mutate(part.second);
            // Rezipping gives a valid archive, so the mutation reaches the XML parsing instead of
            // being stopped by the zip layer.
            readQuietly(writeZip(dir.file(file), parts), file, i);
        }
    }
}

} // namespace
