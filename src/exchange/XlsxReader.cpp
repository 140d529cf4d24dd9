// The XLSX reader: the workbook's sheets, shared strings and number formats, each part streamed.
#include "exchange/ReaderSupport.h"
#include "exchange/Workbook.h"
#include "exchange/ZipArchive.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

namespace pelagor::exchange {

namespace {

using detail::MergedArea;
using detail::SheetBuilder;

// Upper bounds for a cell position, counted from 1: parseReference rejects a column above
// kMaxColumns, and both parseReference and readWorksheet reject a row of 0 or above kMaxSheetRows.
constexpr std::uint64_t kMaxColumns = 16384;
constexpr std::uint64_t kMaxSheetRows = 1048576;

// One entry of a .rels part. The target is already resolved to an archive path, and the type is
// the full relationship type, which callers match only by its ending.
struct Relationship {
    std::string target;
    std::string type;
};

// Used to match relationship types by their last segment (for example "/worksheet"), so whatever
// comes before that segment does not matter.
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The part a relationship points at, from the folder of the part that holds it.
std::string resolve(const std::string& folder, const std::string& target) {
    // A target starting with '/' is taken from the archive root; any other is joined to the
    // holding part's folder. Empty and "." pieces are dropped, and ".." removes the previous piece
    // but never climbs above the root. Example: folder "xl/", target "../docProps/a.xml" gives
    // "xl/../docProps/a.xml", which becomes "docProps/a.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" also handles the piece after the last slash. When no slash is left, slash becomes
    // path.size(), and start then passes the end, which stops the loop.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& piece : parts)
        out += (out.empty() ? "" : "/") + piece;
    return out;
}

// Maps each relationship Id to its resolved target. A missing .rels part gives an empty map, so
// callers fall back to default paths. External targets are skipped because they are not inside the
// archive. When an Id is repeated, the later entry wins.
std::map<std::string, Relationship> readRelationships(ZipArchive& zip, const std::string& part,
                                                      const std::string& folder) {
    std::map<std::string, Relationship> rels;
    if (!zip.contains(part)) return rels;
    ZipXmlPart xml(zip, part);
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (!xml.isStart() || xml.name() != u"Relationship") continue;
        if (xml.attribute(u"TargetMode") == "External") continue;
        rels[xml.attribute(u"Id")] = {resolve(folder, xml.attribute(u"Target")),
                                      xml.attribute(u"Type")};
    }
    xml.finish();
    return rels;
}

// The OOXML escape of characters XML cannot hold: "_x000D_" is a carriage return, "_x005F_" an
// underscore.
std::string unescapeOoxml(std::string s) {
    // Fast path: text that contains no "_x" cannot hold an escape and is returned unchanged.
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned code = 0;
        // An escape needs seven characters, from i to i+6, with "_x" at the start and "_" at the
        // end. All four characters in between must parse as hex. Example: "_x000D_" gives code
        // 0x0D. Any other "_x" is copied through as written.
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
            if (ec == std::errc() && end == s.data() + i + 6) {
                // The code goes through QString so that it comes out as UTF-8. Adding 6 here, plus
                // the loop's own increment, skips all seven characters of the escape.
                const QString c(QChar(static_cast<char16_t>(code)));
                out += c.toStdString();
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The text of a string item (<si> or <is>), its runs joined and its phonetic guide left out.
std::string stringItem(ZipXmlPart& xml) {
    std::string text;
    // The name of the element the caller stood on is captured here. The loop then runs until that
    // same element closes, whether it is <si> or <is>.
    const QString end = xml.name().toString();
    // Depth of nested <rPh> elements. A <t> counts only at depth 0, so phonetic runs are not
    // joined into the text.
    int phonetic = 0;
    for (;;) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (xml.isStart()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.elementText();
        } else if (xml.isEnd()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    // Escapes are decoded after the runs are joined, so an escape split across two runs is still
    // decoded.
    return unescapeOoxml(std::move(text));
}

// A string's position in the result is the index that cells of type "s" refer to. A missing part
// gives an empty list, and readCell then throws for any such cell.
std::vector<std::string> readSharedStrings(ZipArchive& zip, const std::string& part) {
    std::vector<std::string> strings;
    if (part.empty() || !zip.contains(part)) return strings;
    ZipXmlPart xml(zip, part);
    while (xml.next() != QXmlStreamReader::EndDocument)
        if (xml.isStart() && xml.name() == u"si") strings.push_back(stringItem(xml));
    xml.finish();
    return strings;
}

// What a number format makes of a number: a date, a time or a plain number.
Cell::Kind formatKind(std::string_view code) {
    // Only the first section of the format is read; quoted text, escaped characters and bracketed
    // codes are skipped. Examples: "yyyy-mm-dd" gives Date, "hh:mm" gives Time, and "mm:ss" and
    // "[h]:mm" give Time. "mmm" alone gives Date, and "0.00" gives Number.
    bool date = false, time = false, month = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';') break; // the first section decides
        if (c == '"') {      // quoted text
            const std::size_t q = code.find('"', i + 1);
            if (q == std::string_view::npos) break;
            i = q;
        } else if (c == '\\' || c == '_' || c == '*') { // an escaped, space or fill character
            ++i;
        } else if (c == '[') { // a colour, locale or condition, or an elapsed [h] [m] [s]
            const std::size_t close = code.find(']', i);
            if (close == std::string_view::npos) break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // A bracket counts as elapsed time only if every character inside is h, m or s.
            // Colour, locale and condition codes such as "[Red]" do not count.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos)
                time = true;
            i = close;
        } else {
            switch (c) {
            case 'y':
            case 'Y':
            case 'd':
            case 'D':
                date = true;
                break;
            case 'h':
            case 'H':
            case 's':
            case 'S':
                time = true;
                break;
            case 'm':
            case 'M':
                month = true;
                break;
            default:
                break;
            }
        }
    }
    // A date letter takes priority, so "dd/mm/yyyy hh:mm" is a Date. An "m" counts as a month only
    // when no time letter is present, which is why "hh:mm" is a Time.
    if (date || (month && !time)) return Cell::Kind::Date;
    if (time) return Cell::Kind::Time;
    return Cell::Kind::Number;
}

// Format ids that have no <numFmt> of their own are classed by this fixed set of ids; any other id
// is read as a plain number.
Cell::Kind builtInFormatKind(int id) {
    if ((id >= 14 && id <= 17) || id == 22) return Cell::Kind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return Cell::Kind::Time;
    return Cell::Kind::Number;
}

// from_chars leaves value unchanged when it fails, so an empty or non-numeric string returns the
// fallback. Digits followed by other characters, as in "12x", give 12.
int toInt(const std::string& s, int fallback = 0) {
    int value = fallback;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// The kind of number each cell style shows, by its index in cellXfs.
std::vector<Cell::Kind> readStyles(ZipArchive& zip, const std::string& part) {
    // The position of each entry in the result is the style index that a cell's "s" attribute
    // refers to. The <xf> elements under cellStyleXfs are ignored because inCellXfs is false
    // there.
    std::vector<Cell::Kind> kinds;
    if (part.empty() || !zip.contains(part)) return kinds;
    std::unordered_map<int, Cell::Kind> custom;
    ZipXmlPart xml(zip, part);
    bool inFormats = false, inCellXfs = false;
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (xml.isStart()) {
            const QStringView name = xml.name();
            if (name == u"numFmts") {
                inFormats = true;
            } else if (name == u"cellXfs") {
                inCellXfs = true;
            } else if (name == u"numFmt" && inFormats) {
                // Custom formats are stored as <numFmt> elements are met and are looked up as each
                // cellXfs <xf> is met. A custom id therefore overrides the built-in table only if
                // its <numFmt> comes first in the part.
                custom[toInt(xml.attribute(u"numFmtId"), -1)] =
                    formatKind(xml.attribute(u"formatCode"));
            } else if (name == u"xf" && inCellXfs) {
                const int id = toInt(xml.attribute(u"numFmtId"));
                const auto found = custom.find(id);
                kinds.push_back(found != custom.end() ? found->second : builtInFormatKind(id));
            }
        } else if (xml.isEnd()) {
            if (xml.name() == u"numFmts")
                inFormats = false;
            else if (xml.name() == u"cellXfs")
                inCellXfs = false;
        }
    }
    xml.finish();
    return kinds;
}

// "C5" → column 2, row 4. False for a reference outside a sheet.
bool parseReference(std::string_view ref, std::uint64_t& row, std::uint64_t& column) {
    // Letters are read case-insensitively, and at most four of them. "AA7" gives col 1*26+1 = 27
    // and row 7, stored as column 26 and row 6. A leading '$', no letters, no digits, extra
    // characters or a row of 0 all return false and leave row and column untouched.
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < ref.size() && i < 4 &&
           ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        col = col * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size() || col > kMaxColumns) return false;
    std::uint64_t r = 0;
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (ec != std::errc() || end != ref.data() + ref.size() || r == 0 || r > kMaxSheetRows)
        return false;
    row = r - 1;
    column = col - 1;
    return true;
}

// Surrounding spaces and one leading '+' are removed first, because from_chars accepts neither.
// The whole remaining string must parse, so "" or "1,5" gives nullopt.
std::optional<double> toDouble(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Shared by every sheet of one workbook. The strings and styles are loaded once before any sheet
// is read, and the same budget is handed to each sheet's SheetBuilder.
struct Context {
    ZipArchive& zip;
    const ReadLimits& limits;
    std::vector<std::string> strings;
    std::vector<Cell::Kind> styles;
    bool date1904 = false;
    detail::Budget budget;
};

// The value of one <c> element; the reader is left on its end.
Cell readCell(ZipXmlPart& xml, Context& ctx, const std::string& type, int style) {
    std::string value;
    bool hasValue = false;
    std::string inlineText;
    bool hasInline = false;
    for (;;) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndDocument) break;
        if (xml.isStart()) {
            if (xml.name() == u"v") {
                value = xml.elementText();
                hasValue = true;
            } else if (xml.name() == u"is") {
                inlineText = stringItem(xml);
                hasInline = true;
            } else {
                xml.skipElement(); // the formula and extensions
            }
        } else if (xml.isEnd() && xml.name() == u"c") {
            break;
        }
    }
    Cell cell;
    auto text = [&](std::string s) {
        // An empty string leaves the kind unchanged, so an empty text cell is treated like a
        // missing one and is not stored by readWorksheet.
        if (!s.empty()) cell.kind = Cell::Kind::Text;
        cell.text = std::move(s);
    };
    // An inline-string cell takes its text only from <is>; any <v> it has is ignored.
    if (type == "inlineStr") {
        if (hasInline) text(std::move(inlineText));
        return cell;
    }
    if (!hasValue) return cell;
    if (type == "s") {
        // The shared-string index is parsed as a number and must be non-negative and below the
        // count read from sharedStrings. Otherwise the workbook is reported as damaged instead of
        // the cell being left empty.
        const auto index = toDouble(value);
        if (!index || *index < 0 || *index >= static_cast<double>(ctx.strings.size()))
            detail::throwDamaged("una celda remite a un texto que el libro no tiene");
        text(ctx.strings[static_cast<std::size_t>(*index)]);
    } else if (type == "str" || type == "e") {
        text(unescapeOoxml(std::move(value)));
    } else if (type == "b") {
        cell.kind = Cell::Kind::Boolean;
        // Only "1" or "true" counts as true; every other value is false.
        cell.number = value == "1" || value == "true" ? 1 : 0;
    } else if (type == "d") {
        // An ISO date that parses becomes a Date serial; anything else is kept as text.
        if (const auto serial = detail::isoDateSerial(value)) {
            cell.kind = Cell::Kind::Date;
            cell.number = *serial;
        } else {
            text(std::move(value));
        }
    } else if (const auto number = toDouble(value)) {
        cell.number = *number;
        cell.kind = style >= 0 && static_cast<std::size_t>(style) < ctx.styles.size()
                        ? ctx.styles[static_cast<std::size_t>(style)]
                        : Cell::Kind::Number;
        // Only Date cells are shifted, so a serial from a 1904-based workbook lands on the same
        // day as one from a default workbook. Time cells are fractions of a day and are left
        // unshifted.
        if (cell.kind == Cell::Kind::Date && ctx.date1904) cell.number += 1462;
    } else {
        text(std::move(value));
    }
    return cell;
}

// Rows and columns are also tracked for cells that carry no "r" attribute. Merged areas are
// gathered while reading and applied only after all cells are in, because <mergeCells> follows the
// cell data.
void readWorksheet(Context& ctx, const std::string& part, Sheet& sheet) {
    if (!ctx.zip.contains(part))
        detail::throwDamaged("falta la hoja «" + sheet.name + "» (" + part + ")");
    SheetBuilder builder(sheet, ctx.limits, ctx.budget);
    std::vector<MergedArea> merges;
    ZipXmlPart xml(ctx.zip, part);
    std::uint64_t row = 0, column = 0;
    bool firstRow = true;
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (!xml.isStart()) continue;
        const QStringView name = xml.name();
        if (name == u"row") {
            const std::string r = xml.attribute(u"r");
            std::uint64_t number = 0;
            if (!r.empty()) {
                const auto [end, ec] = std::from_chars(r.data(), r.data() + r.size(), number);
                if (ec != std::errc() || number == 0 || number > kMaxSheetRows)
                    detail::throwDamaged("una fila de «" + sheet.name + "» no tiene número válido");
                row = number - 1;
            } else if (!firstRow) {
                ++row;
            }
            firstRow = false;
            column = 0;
        } else if (name == u"c") {
            const std::string ref = xml.attribute(u"r");
            // A cell reference sets both row and column, and later cells without a reference
            // continue from it. For example, a reference-less cell after "B3" goes to row 2,
            // column 2.
            std::uint64_t refRow = row;
            if (!ref.empty()) {
                if (!parseReference(ref, refRow, column))
                    detail::throwDamaged("la celda «" + ref + "» de «" + sheet.name +
                                         "» no existe");
                row = refRow;
            }
            const std::string type = xml.attribute(u"t");
            const int style = toInt(xml.attribute(u"s"));
            const Cell cell = readCell(xml, ctx, type, style);
            // Empty cells are not stored, but the column still advances so the next reference-less
            // cell lands one place to the right.
            if (cell.kind != Cell::Kind::Empty) builder.put(row, column, cell);
            ++column;
        } else if (name == u"mergeCell") {
            const std::string ref = xml.attribute(u"ref");
            const std::size_t colon = ref.find(':');
            MergedArea area;
            std::uint64_t r0, c0, r1, c1;
            // A malformed merge reference is skipped instead of treated as damage. Reversed
            // corners such as "C3:A1" are put in order below.
            if (colon == std::string::npos ||
                !parseReference(std::string_view(ref).substr(0, colon), r0, c0) ||
                !parseReference(std::string_view(ref).substr(colon + 1), r1, c1))
                continue;
            area.row = std::min(r0, r1), area.lastRow = std::max(r0, r1);
            area.column = std::min(c0, c1), area.lastColumn = std::max(c0, c1);
            merges.push_back(area);
        }
    }
    xml.finish();
    builder.applyMerges(merges);
}

} // namespace

// The order of steps matters: the package relationships locate the workbook part, whose own
// relationships locate the sheets, strings and styles. Strings and styles must be loaded before
// any sheet, because readCell looks them up.
Workbook readXlsx(const std::string& path, const ReadLimits& limits) {
    ZipArchive zip(path, limits);
    std::string workbookPart = "xl/workbook.xml";
    // If several officeDocument relationships exist, the last one in Id order wins; if there are
    // none, the usual path is kept.
    for (const auto& [id, rel] : readRelationships(zip, "_rels/.rels", ""))
        if (endsWith(rel.type, "/officeDocument")) workbookPart = rel.target;
    if (!zip.contains(workbookPart)) detail::throwNotASpreadsheet();
    // For "xl/workbook.xml" the folder is "xl/" and relsPart is "xl/_rels/workbook.xml.rels". A
    // part at the root gives folder "", since rfind's npos+1 wraps to 0.
    const std::string folder = workbookPart.substr(0, workbookPart.rfind('/') + 1);
    const std::string relsPart = folder + "_rels/" + workbookPart.substr(folder.size()) + ".rels";
    const auto rels = readRelationships(zip, relsPart, folder);

    struct Entry {
        std::string name, relId;
        bool hidden;
    };
    std::vector<Entry> entries;
    bool date1904 = false;
    {
        ZipXmlPart xml(zip, workbookPart);
        while (xml.next() != QXmlStreamReader::EndDocument) {
            if (!xml.isStart()) continue;
            if (xml.name() == u"workbookPr") {
                const std::string v = xml.attribute(u"date1904");
                date1904 = v == "1" || v == "true";
            } else if (xml.name() == u"sheet") {
                Entry entry;
                entry.name = xml.attribute(u"name");
                const std::string state = xml.attribute(u"state");
                entry.hidden = state == "hidden" || state == "veryHidden";
                // The relationship id is the "id" attribute of the relationships namespace.
                for (const QXmlStreamAttribute& a : xml.attributes())
                    if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                        entry.relId = a.value().toString().toStdString();
                entries.push_back(std::move(entry));
            }
        }
        xml.finish();
    }

    // These default paths are used unless a relationship names other targets; a missing part just
    // yields no strings or no styles.
    std::string stringsPart = folder + "sharedStrings.xml", stylesPart = folder + "styles.xml";
    for (const auto& [id, rel] : rels) {
        if (endsWith(rel.type, "/sharedStrings"))
            stringsPart = rel.target;
        else if (endsWith(rel.type, "/styles"))
            stylesPart = rel.target;
    }
    Context ctx{zip, limits, {}, {}, date1904, {}};
    ctx.strings = readSharedStrings(zip, stringsPart);
    ctx.styles = readStyles(zip, stylesPart);

    Workbook book;
    // Sheets are added in the order the workbook part lists them, keeping their names and hidden
    // state. An entry with an unknown relationship Id is skipped, just like chart sheets.
    for (const Entry& entry : entries) {
        const auto rel = rels.find(entry.relId);
        // Chart and dialog sheets hold no cells.
        if (rel == rels.end() || !endsWith(rel->second.type, "/worksheet")) continue;
        Sheet& sheet = book.sheets.emplace_back();
        sheet.name = entry.name;
        sheet.hidden = entry.hidden;
        readWorksheet(ctx, rel->second.target, sheet);
    }
    // A workbook whose parts parse but hold no worksheet is rejected instead of returned empty.
    if (book.sheets.empty()) detail::throwNoSheets();
    return book;
}

} // namespace pelagor::exchange
