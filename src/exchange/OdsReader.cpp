// The ODS reader: the tables of content.xml, streamed, with their repeated rows and cells.
#include "exchange/ReaderSupport.h"
#include "exchange/Workbook.h"
#include "exchange/ZipArchive.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace pelagor::exchange {

namespace {

using detail::MergedArea;
using detail::SheetBuilder;

// Attributes and elements are matched by these namespace URIs together with a local name, so a
// file that binds other prefixes to the same namespaces still reads the same way.
constexpr QStringView kOffice = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QStringView kTable = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QStringView kText = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr QStringView kStyle = u"urn:oasis:names:tc:opendocument:xmlns:style:1.0";

// Positions past this are the same as infinitely far: only emptiness may lie there.
constexpr std::uint64_t kFar = 1ull << 40;

// Reads a count written as a number-…-repeated or number-…-spanned attribute. An empty, unreadable
// or zero value gives 1, and a value too large for 64 bits gives kFar. Any other value is capped
// at kFar. Only a leading number is needed: "3" gives 3, "3x" also gives 3, "0" gives 1, and "x"
// gives 1.
std::uint64_t repeatCount(const std::string& value) {
    std::uint64_t n = 1;
    if (value.empty()) return 1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc::result_out_of_range) return kFar;
    if (ec != std::errc() || n == 0) return 1;
    return std::min(n, kFar);
}

// The whole text must be a number: "1.5e3" gives 1500, while "12 " and "" give nothing, so the
// caller leaves the cell unread as a number.
std::optional<double> toDouble(const std::string& s) {
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// "PT06H30M00S", "-PT1H", "P1DT2H" → days.
std::optional<double> durationDays(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') negative = true, s.remove_prefix(1);
    // Any text that does not start with P, after an optional minus sign, is not an ISO 8601
    // duration.
    if (s.empty() || s.front() != 'P') return std::nullopt;
    s.remove_prefix(1);
    double seconds = 0;
    bool inTime = false, any = false;
    // Each step reads one number and the unit letter after it. D counts only before the T, and H,
    // M and S only after it, so a month ("P1M") or a year is refused. Worked case: "PT06H30M00S"
    // gives 6·3600 + 30·60 = 23400 s, which is 0.2708 days. "-PT1H" gives −3600/86400 = −0.0417
    // days.
    while (!s.empty()) {
        if (s.front() == 'T') {
            inTime = true;
            s.remove_prefix(1);
            continue;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // A number with no unit letter after it ends the text and makes the duration unreadable.
        if (ec != std::errc() || end == s.data() + s.size()) return std::nullopt;
        const char unit = *end;
        s.remove_prefix(static_cast<std::size_t>(end - s.data()) + 1);
        if (!inTime && unit == 'D')
            seconds += value * 86400;
        else if (inTime && unit == 'H')
            seconds += value * 3600;
        else if (inTime && unit == 'M')
            seconds += value * 60;
        else if (inTime && unit == 'S')
            seconds += value;
        else
            return std::nullopt;
        any = true;
    }
    // "P" or "PT" alone has no component and is refused rather than read as zero.
    if (!any) return std::nullopt;
    return (negative ? -seconds : seconds) / 86400;
}

// State shared by every sheet of one read. Each SheetBuilder is given this same budget, and
// spacesLeft starts at limits.maxUnpackedBytes for the whole workbook, not per cell.
struct Context {
    ZipArchive& zip;
    const ReadLimits& limits;
    detail::Budget budget;
    std::uint64_t spacesLeft = 0; // what <text:s> may still expand to
};

// The paragraphs of a cell joined with "\n", spaces, tabs and line breaks as written; notes
// left out. The reader is left on the cell's end.
std::string cellParagraphs(ZipXmlPart& xml, Context& ctx) {
    std::string text;
    // paragraphs counts the <p>/<h> started, so that "\n" goes only between them. open is how many
    // are open: text outside any paragraph is dropped. skipped is the nesting inside a note or
    // annotation. depth counts the elements opened since the cell's start, so the cell's own end
    // tag is the one met at depth 0.
    int paragraphs = 0, open = 0, skipped = 0, depth = 0;
    for (;;) {
        const auto token = xml.next();
        // A truncated part ends the cell instead of looping.
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::Characters && skipped == 0 && open > 0) {
            // Line ends and tabs in the XML are layout, not text: <text:line-break> and
            // <text:tab> write those. Spaces are kept as LibreOffice writes them.
            QString chunk = xml.text().toString();
            for (QChar& c : chunk)
                if (c == u'\n' || c == u'\t' || c == u'\r') c = u' ';
            text += chunk.toStdString();
        } else if (xml.isStart()) {
            ++depth;
            const QStringView name = xml.name();
            // While skipping, every nested start adds to skipped and its end takes it back, so the
            // whole note is left out whatever it holds.
            if (skipped > 0 || name == u"annotation" || name == u"note") {
                ++skipped;
            } else if (name == u"p" || name == u"h") {
                if (paragraphs++ > 0) text += '\n';
                ++open;
            } else if (name == u"s") {
                // Capping the count at spacesLeft + 1 lets one comparison catch an overflow before
                // any spaces are appended. With spacesLeft 5, c="10" gives n = 6 > 5 and throws. A
                // missing c gives one space.
                const std::uint64_t n = std::min<std::uint64_t>(
                    repeatCount(xml.attribute(kText, u"c")), ctx.spacesLeft + 1);
                if (n > ctx.spacesLeft) detail::throwTooLarge(ctx.limits);
                ctx.spacesLeft -= n;
                text.append(static_cast<std::size_t>(n), ' ');
            } else if (name == u"tab") {
                text += '\t';
            } else if (name == u"line-break") {
                text += '\n';
            }
        } else if (xml.isEnd()) {
            // depth-- == 0 means this end tag closes the element the caller was on when it called,
            // that is, the cell itself.
            if (depth-- == 0) break; // the cell's own end
            if (skipped > 0)
                --skipped;
            else if (xml.name() == u"p" || xml.name() == u"h")
                --open;
        }
    }
    return text;
}

// The cell at the reader, the reader left on its end.
Cell readCell(ZipXmlPart& xml, Context& ctx) {
    // Taken before cellParagraphs moves the reader past the cell's start element, because later
    // tokens have their own attributes.
    const QXmlStreamAttributes attrs = xml.attributes();
    auto attr = [&](QStringView name) {
        const QXmlStreamAttribute* a = findAttribute(attrs, kOffice, name);
        return a ? a->value().toString().toStdString() : std::string();
    };
    const std::string type = attr(u"value-type");
    Cell cell;
    // The shown text is read for every value type and kept in cell.text, even when a typed value
    // is found.
    std::string shown = cellParagraphs(xml, ctx);
    // A float, percentage or currency whose office:value is missing or unreadable stays Empty
    // here. It then becomes a Text cell below if it shows anything.
    if (type == "float" || type == "percentage" || type == "currency") {
        if (const auto v = toDouble(attr(u"value"))) {
            cell.kind = Cell::Kind::Number;
            cell.number = *v;
        }
    } else if (type == "date") {
        if (const auto v = detail::isoDateSerial(attr(u"date-value"))) {
            cell.kind = Cell::Kind::Date;
            cell.number = *v;
        }
    } else if (type == "time") {
        if (const auto v = durationDays(attr(u"time-value"))) {
            cell.kind = Cell::Kind::Time;
            cell.number = *v;
        }
    } else if (type == "boolean") {
        cell.kind = Cell::Kind::Boolean;
        // Any boolean-value other than "true" reads as 0.
        cell.number = attr(u"boolean-value") == "true" ? 1 : 0;
    } else if (type == "string" && findAttribute(attrs, kOffice, u"string-value")) {
        shown = attr(u"string-value");
    }
    // A string, an error of a formula, or a value that could not be read: its text.
    if (cell.kind == Cell::Kind::Empty && !shown.empty()) cell.kind = Cell::Kind::Text;
    cell.text = std::move(shown);
    return cell;
}

// The sheet being filled. row is the index the next <table:table-row> takes and may reach kFar
// through repeats. merges are collected while rows are read and applied when the table ends.
struct Table {
    Sheet* sheet = nullptr;
    std::uint64_t row = 0; // the next row's index
    std::vector<MergedArea> merges;
};

// One <table:table-row>: its cells, then as many copies as it is repeated. Empty cells and
// empty rows at the end are counted, never made.
void readRow(ZipXmlPart& xml, Context& ctx, Table& table, SheetBuilder& builder) {
    // Read before the loop below, which moves the reader off the row's start element.
    const std::uint64_t rowRepeat = repeatCount(xml.attribute(kTable, u"number-rows-repeated"));
    std::vector<Cell> cells;
    std::uint64_t column = 0;
    for (;;) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndDocument) break;
        // Every child is either read whole by readCell or skipped whole, so the first end tag met
        // here is the row's own.
        if (xml.isEnd()) break; // the row's end: cells are read whole
        if (!xml.isStart()) continue;
        const QStringView name = xml.name();
        if (name != u"table-cell" && name != u"covered-table-cell") {
            xml.skipElement();
            continue;
        }
        const bool covered = name == u"covered-table-cell";
        const std::uint64_t repeat = repeatCount(xml.attribute(kTable, u"number-columns-repeated"));
        const std::uint64_t rowsSpanned =
            repeatCount(xml.attribute(kTable, u"number-rows-spanned"));
        const std::uint64_t columnsSpanned =
            repeatCount(xml.attribute(kTable, u"number-columns-spanned"));
        Cell cell = readCell(xml, ctx);
        // Covered and empty cells only move the column, so trailing empties never become cells. A
        // text cell followed by 1000 repeated empty cells gives a row of one cell.
        if (covered || cell.kind == Cell::Kind::Empty) {
            column = std::min(column + repeat, kFar);
            continue;
        }
        // The cells up to this one, then the cell as many times as it is repeated.
        if (column + repeat > kFar) detail::throwTooManyCells(ctx.limits);
        // The padding for the skipped columns and the copies are counted together. With 2 cells
        // held, column 5 and repeat 3, this is 3 empty cells plus 3 copies, 6 in all.
        builder.reserveCells(column + repeat - cells.size());
        builder.reserveText(repeat * cell.text.size());
        // Pads the row with empty cells up to this cell's column.
        cells.resize(static_cast<std::size_t>(column));
        for (std::uint64_t i = 0; i < repeat; ++i)
            cells.push_back(cell);
        // The merged area is anchored at the first copy. Its last row and column are the anchor
        // plus the span minus one, capped at kFar.
        if (rowsSpanned > 1 || columnsSpanned > 1) {
            MergedArea area;
            area.row = static_cast<std::size_t>(std::min(table.row, kFar));
            area.column = static_cast<std::size_t>(column);
            area.lastRow = static_cast<std::size_t>(std::min(table.row + rowsSpanned - 1, kFar));
            area.lastColumn = static_cast<std::size_t>(std::min(column + columnsSpanned - 1, kFar));
            table.merges.push_back(area);
        }
        column += repeat;
    }
    // A row with no cells only moves the index. Empty rows are made later, by the resize below,
    // and only if a row with cells comes after them.
    if (cells.empty()) {
        table.row = std::min(table.row + rowRepeat, kFar);
        return;
    }
    // Checks the index of the last copy, so a huge repeat is refused before any copy is made.
    builder.checkRow(table.row + rowRepeat - 1);
    // The row's own cells were counted as they came; each copy counts again.
    builder.reserveCells((rowRepeat - 1) * cells.size());
    std::uint64_t textBytes = 0;
    for (const Cell& c : cells)
        textBytes += c.text.size();
    builder.reserveText((rowRepeat - 1) * textBytes);
    auto& rows = table.sheet->rows;
    // Fills the empty rows skipped since the previous row with cells.
    rows.resize(static_cast<std::size_t>(table.row));
    // rowRepeat − 1 copies, then the row itself moved in last, gives rowRepeat rows in all.
    for (std::uint64_t i = 1; i < rowRepeat; ++i)
        rows.push_back(cells);
    rows.push_back(std::move(cells));
    table.row += rowRepeat;
}

} // namespace

// Streams content.xml once. Styles met before the first table mark as hidden those whose
// table-properties say display="false". Each top-level table gets a fresh Table and a SheetBuilder
// drawing on the shared budget. At the table's end its merges are applied and both are reset.
Workbook readOds(const std::string& path, const ReadLimits& limits) {
    ZipArchive zip(path, limits);
    if (!zip.contains("content.xml")) detail::throwNotASpreadsheet();
    // spacesLeft starts at the unpacked-size limit, so all <text:s> expansion in the workbook
    // shares that one allowance.
    Context ctx{zip, limits, {}, limits.maxUnpackedBytes};
    Workbook book;
    std::set<std::string> hiddenStyles;
    std::string styleName;
    ZipXmlPart xml(zip, "content.xml");
    Table table;
    std::optional<SheetBuilder> builder;
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (xml.isStart()) {
            const QStringView name = xml.name();
            // Only styles outside any table are recorded, which are the ones a table's style-name
            // can refer to.
            if (name == u"style" && !table.sheet) {
                styleName = xml.attribute(kStyle, u"name");
            } else if (name == u"table-properties" && !table.sheet) {
                if (xml.attribute(kTable, u"display") == "false") hiddenStyles.insert(styleName);
            } else if (name == u"table") {
                if (table.sheet) { // a table inside a table (in a shape): not a sheet
                    xml.skipElement();
                    continue;
                }
                Sheet& sheet = book.sheets.emplace_back();
                sheet.name = xml.attribute(kTable, u"name");
                sheet.hidden = hiddenStyles.count(xml.attribute(kTable, u"style-name")) > 0;
                table = Table{&sheet, 0, {}};
                builder.emplace(sheet, limits, ctx.budget);
            } else if (name == u"table-row" && table.sheet) {
                readRow(xml, ctx, table, *builder);
            } else if (name == u"table-column" || name == u"shapes" ||
                       name == u"named-expressions") {
                xml.skipElement();
            }
        } else if (xml.isEnd() && xml.name() == u"table" && table.sheet) {
            builder->applyMerges(table.merges);
            table = Table{};
            builder.reset();
        }
    }
    xml.finish();
    // A content.xml without any top-level table is refused.
    if (book.sheets.empty()) detail::throwNoSheets();
    return book;
}

} // namespace pelagor::exchange
