// The import of an entry list: headers, values, matching and the one transaction.
#include "exchange/ParticipantImport.h"

#include "core/Discipline.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "data/TDM.h"
#include "db/Busy.h"
#include "db/DbError.h"
#include "db/Schema.h"
#include "db/Statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace pelagor::exchange {

using db::Value;

namespace {

// The widths of the participant's fields in the file.
constexpr std::size_t kNameWidth = 40, kLicenceWidth = 15, kTeamWidth = 30;
// Headers are looked for in this many first rows.
constexpr std::size_t kHeaderSearchRows = 10;
// One day in seconds, to turn a spreadsheet's fraction of a day into seconds.
constexpr int kSecondsPerDay = 86400;

// A text for comparing: lower case, without accents, runs of spaces and punctuation as one
// space, trimmed.
std::string folded(std::string_view text) {
    // Plain ASCII, the usual case, in one pass.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 128; })) {
        // ASCII only: letters and digits are kept in lower case, and each run of anything else
        // becomes a single space, never a leading one. "First_Name " gives "first name".
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0;
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (keep)
                out += lower;
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
        }
        // A trailing run leaves one space behind, which is taken off here.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }
    // Text with other characters: foldCase, then the accented letters of the table to plain
    // letters, and º and ª to a space. Any other non-ASCII byte is kept as it is. "año nac." gives
    // "ano nac", which the header table knows.
    std::string lower = foldCase(text);
    static const std::pair<const char*, char> accents[] = {
        {"á", 'a'}, {"à", 'a'}, {"ä", 'a'}, {"â", 'a'}, {"é", 'e'}, {"è", 'e'}, {"ë", 'e'},
        {"ê", 'e'}, {"í", 'i'}, {"ì", 'i'}, {"ï", 'i'}, {"î", 'i'}, {"ó", 'o'}, {"ò", 'o'},
        {"ö", 'o'}, {"ô", 'o'}, {"ú", 'u'}, {"ù", 'u'}, {"ü", 'u'}, {"û", 'u'}, {"ñ", 'n'},
        {"ç", 'c'}, {"º", ' '}, {"ª", ' '}};
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const unsigned char byte = static_cast<unsigned char>(lower[i]);
        if (byte < 128) {
            out += std::isalnum(byte) ? lower[i] : ' ';
            ++i;
            continue;
        }
        bool replaced = false;
        for (const auto& [from, to] : accents) {
            const std::size_t n = std::char_traits<char>::length(from);
            // Each entry is a multi-byte UTF-8 sequence compared at the current byte.
            if (lower.compare(i, n, from) == 0) {
                out += to;
                i += n;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        // A byte that starts no entry is copied alone, so letters outside the table stay in the
        // key unchanged.
        out += lower[i];
        ++i;
    }
    // Spaces are collapsed in a second pass here, because the mapping above may write several
    // spaces in a row.
    std::string collapsed;
    for (char c : out) {
        if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ')
        collapsed.pop_back();
    return collapsed;
}

// Padding both sides with spaces matches whole words only. "din" is a word of "ap din" and of "din
// m" (from "DIN (m)"), but not of "dinamica".
bool hasWord(const std::string& text, const std::string& word) {
    const std::string padded = " " + text + " ";
    return padded.find(" " + word + " ") != std::string::npos;
}

// The field a header names, in Spanish or English.
ColumnChoice headerChoice(const std::string& header, const std::vector<ImportDiscipline>& disciplines) {
    // Headers are compared folded, so "Año de Nacimiento", "AÑO-NACIMIENTO" and "año de
    // nacimiento." are meant to meet the same entry.
    const std::string h = folded(header);
    // An empty header names no field.
    if (h.empty()) return {};
    static const std::pair<const char*, ImportField> exact[] = {
        {"nombre", ImportField::Nombre},
        {"name", ImportField::Nombre},
        {"first name", ImportField::Nombre},
        {"firstname", ImportField::Nombre},
        {"given name", ImportField::Nombre},
        {"nombre y apellidos", ImportField::Nombre},
        {"nombre completo", ImportField::Nombre},
        {"full name", ImportField::Nombre},
        {"deportista", ImportField::Nombre},
        {"atleta", ImportField::Nombre},
        {"athlete", ImportField::Nombre},
        {"apellidos", ImportField::Apellidos},
        {"apellido", ImportField::Apellidos},
        {"surname", ImportField::Apellidos},
        {"surnames", ImportField::Apellidos},
        {"last name", ImportField::Apellidos},
        {"lastname", ImportField::Apellidos},
        {"family name", ImportField::Apellidos},
        {"sexo", ImportField::Sexo},
        {"sex", ImportField::Sexo},
        {"gender", ImportField::Sexo},
        {"genero", ImportField::Sexo},
        {"licencia", ImportField::Licencia},
        {"licence", ImportField::Licencia},
        {"license", ImportField::Licencia},
        {"n licencia", ImportField::Licencia},
        {"numero de licencia", ImportField::Licencia},
        {"licencia federativa", ImportField::Licencia},
        {"licence number", ImportField::Licencia},
        {"license number", ImportField::Licencia},
        {"equipo", ImportField::Equipo},
        {"club", ImportField::Equipo},
        {"team", ImportField::Equipo},
        {"ano de nacimiento", ImportField::Nacimiento},
        {"ano nacimiento", ImportField::Nacimiento},
        {"ano nac", ImportField::Nacimiento},
        {"nacimiento", ImportField::Nacimiento},
        {"fecha de nacimiento", ImportField::Nacimiento},
        {"year of birth", ImportField::Nacimiento},
        {"birth year", ImportField::Nacimiento},
        {"yob", ImportField::Nacimiento},
        {"date of birth", ImportField::Nacimiento},
        {"birth date", ImportField::Nacimiento},
        {"dob", ImportField::Nacimiento},
        {"nacionalidad", ImportField::Nacionalidad},
        {"pais", ImportField::Nacionalidad},
        {"nationality", ImportField::Nacionalidad},
        {"country", ImportField::Nacionalidad},
        {"nation", ImportField::Nacionalidad},
    };
    // The fixed names are tried before any discipline, so a header such as "name" is always
    // Nombre.
    for (const auto& [name, field] : exact)
        if (h == name) return {field, ""};
    // A discipline: its code as a word of the header ("DIN", "AP DIN", "DIN (m)") or its
    // catalogue name.
    for (const ImportDiscipline& d : disciplines) {
        const std::string code = folded(d.code);
        if (!code.empty() && hasWord(h, code)) return {ImportField::Marca, d.code};
        if (!d.name.empty() && h == folded(d.name)) return {ImportField::Marca, d.code};
    }
    return {};
}

// The text an import reads from a cell. A number or boolean with no shown text is written in
// shortest form. A date or time gives only its shown text, which is empty when the file showed
// none.
std::string cellText(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return "";
    case Cell::Kind::Text:
        return trim(cell.text);
    case Cell::Kind::Number:
    case Cell::Kind::Boolean:
        return cell.text.empty() ? formatShortest(cell.number) : trim(cell.text);
    case Cell::Kind::Date:
    case Cell::Kind::Time:
        return trim(cell.text);
    }
    return "";
}

// Rows may be shorter than the header. A column past a row's end reads as one shared empty cell.
const Cell& cellAt(const std::vector<Cell>& row, std::size_t column) {
    static const Cell empty;
    return column < row.size() ? row[column] : empty;
}

// Accepts a decimal comma and a trailing "m": "150,5 m" gives 150.5. "1.000,5" becomes "1.000.5"
// and is refused, as are infinities and trailing text.
std::optional<double> parseNumber(std::string text) {
    text = trim(text);
    std::replace(text.begin(), text.end(), ',', '.');
    // "150 m", "150m"
    if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) {
        text.pop_back();
        text = trim(text);
    }
    if (text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Whole digits only.
std::optional<int> digits(std::string_view text) {
    // At most six digits, so the sum cannot overflow an int. Signs, spaces and the empty text are
    // refused.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The sex as the program keeps it ("M" or "F"); `hUsed` tells that the column writes men as
// H (Spanish H and M), so that an M there is a woman.
std::optional<std::string> parseSex(const std::string& text, bool hUsed) {
    // Compared folded, so "HOMBRE", "Hombre." and "hombre" are all men.
    const std::string s = folded(text);
    if (s == "h" || s == "hombre" || s == "male" || s == "man" || s == "masculino" ||
        s == "varon" || s == "masc")
        return "M";
    if (s == "f" || s == "mujer" || s == "female" || s == "woman" || s == "femenino" ||
        s == "fem")
        return "F";
    // A lone M is a man unless the column writes men as H, in which case it is a woman.
    if (s == "m") return hUsed ? "F" : "M";
    return std::nullopt;
}

// The captions the user sees for the fields, in notes and refusals.
const char* fieldName(ImportField field) {
    switch (field) {
    case ImportField::None:
        return "(no importar)";
    case ImportField::Nombre:
        return "Nombre";
    case ImportField::Apellidos:
        return "Apellidos";
    case ImportField::Sexo:
        return "Sexo";
    case ImportField::Licencia:
        return "Licencia";
    case ImportField::Equipo:
        return "Equipo";
    case ImportField::Marca:
        return "Marca";
    case ImportField::Nacimiento:
        return "Año de nacimiento";
    case ImportField::Nacionalidad:
        return "Nacionalidad";
    }
    return "";
}

// Longer nationalities are cut to this width, not refused.
constexpr std::size_t kNationalityWidth = 30;

// A year of birth from a cell: a whole number, a date (its year), or a text holding a year
// alone or at the end or start of a date ("1990", "04/05/1990", "1990-05-04").
std::optional<int> cellBirthYear(const Cell& cell, const std::string& text, std::string& why) {
    const int now = TDM::anioActual();
    // A date cell gives its year through the days-to-civil-date method on 400-year eras. Worked
    // case: 32874 gives days 7305, then z 726773, era 4, doe 142385, yoe 389, doy 306 and mp 10.
    // Since mp ≥ 10 the date is January or February, so the year is 389 + 1600 + 1 = 1990 (1
    // January 1990).
    if (cell.kind == Cell::Kind::Date) {
        // A date before year 1 or after 9999 is no date at all (and would not fit the sums).
        if (!(cell.number > -693000 && cell.number < 2958466)) {
            why = "la fecha de nacimiento no es una fecha posible.";
            return std::nullopt;
        }
        // Days since 1899-12-30 to a civil year.
        const auto days = static_cast<long long>(std::floor(cell.number)) - 25569; // to 1970-01-01
        const long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long year = yoe + era * 400 + (mp >= 10 ? 1 : 0);
        return parseBirthYear(std::to_string(year), now, &why);
    }
    // Only text cells of exactly ten characters are cut. "04/05/1990" (separator at 2) keeps its
    // last four, "1990-05-04" (dash at 4) its first four. Anything else, a number's "1990"
    // included, goes to parseBirthYear as it is.
    std::string t = trim(text);
    if (cell.kind == Cell::Kind::Text && t.size() == 10 && (t[2] == '/' || t[2] == '-'))
        t = t.substr(6);
    else if (cell.kind == Cell::Kind::Text && t.size() == 10 && t[4] == '-')
        t = t.substr(0, 4);
    return parseBirthYear(t, now, &why);
}

// The key for matching names, in the file and against the registered ones: case, accents,
// punctuation and spacing do not count.
std::string nameKey(const std::string& name) {
    return folded(name);
}

} // namespace

std::string choiceCaption(const ColumnChoice& choice) {
    // A mark's caption carries its code, for example "Marca DIN".
    if (choice.field == ImportField::Marca) return "Marca " + choice.code;
    return fieldName(choice.field);
}

// The header row is the first of the first ten rows that has a column naming Nombre. If none of
// them does, the layout is returned as constructed, with no notes.
ImportLayout detectLayout(const Sheet& sheet, const std::vector<ImportDiscipline>& disciplines) {
    ImportLayout layout;
    const std::size_t rows = std::min(sheet.rows.size(), kHeaderSearchRows);
    for (std::size_t r = 0; r < rows && layout.headerRow < 0; ++r) {
        std::vector<ColumnChoice> choices;
        bool named = false;
        for (const Cell& cell : sheet.rows[r]) {
            // One choice per cell of the header row, so columns past its last cell get no field.
            choices.push_back(headerChoice(cellText(cell), disciplines));
            named = named || choices.back().field == ImportField::Nombre;
        }
        if (!named) continue;
        layout.headerRow = static_cast<int>(r);
        // A field given twice is taken from its first column only.
        std::set<std::pair<ImportField, std::string>> seen;
        for (std::size_t c = 0; c < choices.size(); ++c) {
            ColumnChoice& choice = choices[c];
            const std::string header = cellText(sheet.rows[r][c]);
            // The key is the field with its code. Two marks of different disciplines are both
            // kept, while a second Nombre or a second mark of the same code is dropped with a
            // note.
            if (choice.field != ImportField::None &&
                !seen.insert({choice.field, choice.code}).second) {
                layout.notes.push_back("La columna «" + shortText(header) + "» repite «" +
                                       choiceCaption(choice) + "»: no se importa.");
                choice = {};
            } else if (choice.field == ImportField::None && !header.empty()) {
                layout.notes.push_back("La columna «" + shortText(header) +
                                       "» no es un dato de los participantes ni una modalidad de "
                                       "la competición: no se importa.");
            }
        }
        layout.columns = std::move(choices);
    }
    return layout;
}

// Reads an announced static time in seconds from typed text, or nothing when it cannot.
std::optional<int> parseAnnouncedSeconds(const std::string& input) {
    std::string text = trim(input);
    // Closing marks of seconds: '' " ” ″ s
    for (const char* tail : {"''", "\"", "”", "″", "s", "S", "’’"}) {
        const std::string t = tail;
        if (text.size() > t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0) {
            text.erase(text.size() - t.size());
            text = trim(text);
            break;
        }
    }
    if (text.empty()) return std::nullopt;
    // Separators between minutes and seconds: : ' ’ ′ . ,
    std::vector<std::string> parts;
    std::string current;
    std::size_t separators = 0;
    char kind = 0;
    // Splits the text at each separator. Different kinds in one text, such as "6:30.5", are
    // refused, because a separator differs from the one before it.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t n = 0;
        char sep = 0;
        if (c == ':' || c == '\'' || c == '.' || c == ',') {
            n = 1;
            sep = c;
        } else if (text.compare(i, 3, "’") == 0 || text.compare(i, 3, "′") == 0) {
            n = 3;
            sep = '\'';
        }
        if (n > 0) {
            parts.push_back(current);
            current.clear();
            ++separators;
            if (kind != 0 && kind != sep && !(kind == ':' && sep == ':')) return std::nullopt;
            kind = sep;
            i += n;
            continue;
        }
        current += c;
        ++i;
    }
    parts.push_back(current);
    // With no separator, "6" gives 360, "59" gives 3540 and "390" gives 390.
    if (separators == 0) {
        const std::optional<int> whole = digits(parts[0]);
        if (!whole) return std::nullopt;
        // A bare number below 60 is minutes; otherwise seconds.
        return *whole < 60 ? *whole * 60 : *whole;
    }
    // "0:06:30" gives 390, while "1:06:30" and "0:6:5" are refused.
    if (kind == ':' && parts.size() == 3) {
        // h:mm:ss as a spreadsheet writes a duration: only under an hour.
        const auto h = digits(parts[0]), m = digits(parts[1]), s = digits(parts[2]);
        if (!h || !m || !s || *h != 0 || *m > 59 || *s > 59 || parts[2].size() != 2) return std::nullopt;
        return *m * 60 + *s;
    }
    if (parts.size() != 2) return std::nullopt;
    const auto m = digits(parts[0]);
    if (!m) return std::nullopt;
    std::string secondsText = parts[1];
    // "6.3" is 6:30, as a spreadsheet writes 6.30; "6'" is six minutes.
    if ((kind == '.' || kind == ',') && secondsText.size() == 1) secondsText += '0';
    if (secondsText.empty()) return kind == '\'' ? std::optional<int>(*m * 60) : std::nullopt;
    // Seconds of more than two digits, such as "6.305", are refused rather than rounded.
    if (secondsText.size() > 2) return std::nullopt;
    const auto s = digits(secondsText);
    if (!s || *s > 59) return std::nullopt;
    return *m * 60 + *s;
}

namespace {

// The announced time in seconds of a mark cell, or the reason it cannot be one.
std::optional<int> cellSeconds(const Cell& cell, std::string& reason) {
    // Turns a timed mark's cell into seconds. The Time, Number and Date kinds are read by their
    // stored value, and any other kind by its text.
    switch (cell.kind) {
    case Cell::Kind::Time: {
        // A time typed as "6:30" is read by a spreadsheet as six hours and a half: a static is
        // never an hour long, so hours and minutes are minutes and seconds.
        long long s = std::llround(cell.number * kSecondsPerDay);
        // "6:30" stored as 0.2708 days gives 23400 s, which is rescaled to 390. A true "0:06:30"
        // gives 390 directly. Anything still at 3600 or more after rescaling is refused.
        if (s >= 3600) s = std::llround(static_cast<double>(s) / 60.0);
        if (s < 0 || s >= 3600) break;
        return static_cast<int>(s);
    }
    case Cell::Kind::Number: {
        const double v = cell.number;
        // Negative values, NaN and values of a million or more are refused.
        if (!(v >= 0) || v >= 1e6) break;
        // Whole numbers follow the same rule as typed text: 6 gives 360 and 390 gives 390.
        if (v == std::floor(v)) return v < 60 ? static_cast<int>(v) * 60 : static_cast<int>(v);
        // 6.3 is what a spreadsheet keeps of "6.30": minutes and hundredths as seconds.
        const int minutes = static_cast<int>(std::floor(v));
        const int seconds = static_cast<int>(std::llround((v - minutes) * 100));
        if (seconds > 59) break;
        return minutes * 60 + seconds;
    }
    // A date gets its own reason and skips the general one below.
    case Cell::Kind::Date:
        reason = "es una fecha, no un tiempo";
        return std::nullopt;
    default:
        // Text, boolean and empty cells are read from their text by the typed-time rules.
        if (auto s = parseAnnouncedSeconds(cellText(cell))) return s;
        break;
    }
    reason = "«" + shortText(cellText(cell), 20) +
             "» no es un tiempo (escriba minutos y segundos: 6:30, 6'30'', 6.30 o 390 segundos)";
    return std::nullopt;
}

} // namespace

// Each non-empty row after the header becomes an athlete or, if anything in it is wrong, refused
// lines. All of a row's reasons are gathered before deciding, so the user sees them together.
ImportPlan planImport(const Sheet& sheet, const ImportLayout& layout,
                      const std::vector<ImportDiscipline>& disciplines) {
    ImportPlan plan;
    plan.notes = layout.notes;
    // Without a row of titles (columns chosen by hand) every row is data.
    static const std::vector<Cell> noHeader;
    // With no header row, or one past the sheet's end, headers are "columna N" and every row is
    // data.
    const auto& header = layout.headerRow >= 0 && static_cast<std::size_t>(layout.headerRow) < sheet.rows.size()
                             ? sheet.rows[static_cast<std::size_t>(layout.headerRow)]
                             : noHeader;
    // The column's title for messages, or "columna N" counted from 1 when it is empty.
    auto headerOf = [&](std::size_t c) {
        const std::string h = cellText(cellAt(header, c));
        return h.empty() ? "columna " + std::to_string(c + 1) : h;
    };
    // A code listed twice keeps its last discipline.
    std::unordered_map<std::string, const ImportDiscipline*> byCode;
    for (const ImportDiscipline& d : disciplines)
        byCode[d.code] = &d;
    // Does the sex column write men as H? Then its M is a woman.
    bool hUsed = false;
    // Each Sexo column is read from the first data row (row 0 with no header row) until a cell is
    // "h" or "hombre". That one finding decides the meaning of M for the whole file.
    for (std::size_t c = 0; c < layout.columns.size(); ++c)
        if (layout.columns[c].field == ImportField::Sexo)
            for (std::size_t r = static_cast<std::size_t>(layout.headerRow + 1);
                 r < sheet.rows.size() && !hUsed; ++r) {
                const std::string s = folded(cellText(cellAt(sheet.rows[r], c)));
                hUsed = s == "h" || s == "hombre";
            }
    if (hUsed)
        plan.notes.push_back("La columna del sexo escribe H para los hombres: su M se lee como "
                             "mujer.");

    // Folded licence and name key, each mapped to the first line where it was taken, to find the
    // same athlete twice in the file.
    std::unordered_map<std::string, int> licenceLines, nameLines;
    for (std::size_t r = static_cast<std::size_t>(layout.headerRow + 1); r < sheet.rows.size(); ++r) {
        const auto& row = sheet.rows[r];
        // The sheet row counted from 1, as the messages name it.
        const int line = static_cast<int>(r) + 1;
        // Rows whose every cell has empty text are skipped without a note.
        bool empty = true;
        for (const Cell& cell : row)
            empty = empty && cellText(cell).empty();
        if (empty) continue;

        ImportedAthlete a;
        a.line = line;
        std::vector<RefusedLine> reasons;
        auto refuse = [&](std::size_t c, std::string why) {
            reasons.push_back({line, headerOf(c), std::move(why)});
        };
        std::string first, last;
        // Only the columns of the layout are read; cells past its last column are ignored.
        for (std::size_t c = 0; c < layout.columns.size(); ++c) {
            const ColumnChoice& choice = layout.columns[c];
            if (choice.field == ImportField::None) continue;
            const Cell& cell = cellAt(row, c);
            const std::string text = cellText(cell);
            switch (choice.field) {
            case ImportField::Nombre:
                first = text;
                break;
            case ImportField::Apellidos:
                last = text;
                break;
            case ImportField::Sexo:
                if (text.empty()) break;
                if (auto sex = parseSex(text, hUsed)) {
                    a.sex = *sex;
                    a.hasSex = true;
                } else {
                    refuse(c, "el sexo «" + shortText(text, 20) +
                                  "» no se reconoce (H, M, F, Hombre, Mujer, Male, Female)");
                }
                break;
            case ImportField::Licencia:
                if (text.empty()) break;
                // An over-long licence or team is still stored, but its refusal refuses the whole
                // row.
                if (utf8Length(text) > kLicenceWidth)
                    refuse(c, "la licencia tiene más de " + std::to_string(kLicenceWidth) +
                                  " caracteres");
                a.licence = text;
                a.hasLicence = true;
                break;
            case ImportField::Equipo:
                if (text.empty()) break;
                if (utf8Length(text) > kTeamWidth)
                    refuse(c, "el equipo tiene más de " + std::to_string(kTeamWidth) +
                                  " caracteres");
                a.team = text;
                a.hasTeam = true;
                break;
            case ImportField::Marca: {
                // An empty cell, or a text of spaces only, announces nothing. A number 0 is still
                // read as a mark.
                if (cell.kind == Cell::Kind::Empty ||
                    (cell.kind == Cell::Kind::Text && text.empty()))
                    break;
                const auto d = byCode.find(choice.code);
                // A code that is not a discipline of the competition is ignored without a note.
                if (d == byCode.end()) break;
                Announcement mark;
                mark.code = choice.code;
                mark.timed = d->second->timed;
                if (mark.timed) {
                    std::string why;
                    const std::optional<int> seconds = cellSeconds(cell, why);
                    if (!seconds) {
                        refuse(c, why);
                        break;
                    }
                    // The number and text paths can pass an hour: "4000" or 4000 is 4000 s and is
                    // refused here.
                    if (*seconds >= 3600) {
                        refuse(c, "el tiempo pasa de 59:59");
                        break;
                    }
                    // 390 s is stored as 6 minutes and 30 seconds.
                    mark.minutes = *seconds / 60;
                    mark.seconds = *seconds % 60;
                } else {
                    std::optional<double> metres;
                    // A number is taken as metres and a text is parsed. A date, time or boolean
                    // gives no distance and is refused.
                    if (cell.kind == Cell::Kind::Number)
                        metres = cell.number;
                    else if (cell.kind == Cell::Kind::Text)
                        metres = parseNumber(text);
                    if (!metres) {
                        refuse(c, "«" + shortText(text, 20) + "» no es una distancia en metros");
                        break;
                    }
                    // Distances outside 0 to 100000 m are refused.
                    if (*metres < 0 || *metres > 100000) {
                        refuse(c, "la distancia " + formatShortest(*metres) +
                                      " no es posible");
                        break;
                    }
                    mark.metres = *metres;
                }
                a.marks.push_back(mark);
                break;
            }
            case ImportField::Nacimiento: {
                // A date cell is read even when it shows no text.
                if (text.empty() && cell.kind != Cell::Kind::Date) break;
                std::string why;
                if (const std::optional<int> year = cellBirthYear(cell, text, why)) {
                    a.birthYear = std::to_string(*year);
                    a.hasBirthYear = true;
                } else {
                    // The athlete is taken all the same: only the year is left out.
                    plan.notes.push_back("Línea " + std::to_string(line) + " (" + headerOf(c) +
                                         "): " + why + " Se importa sin el año de nacimiento.");
                }
                break;
            }
            case ImportField::Nacionalidad:
                if (text.empty()) break;
                // The nationality is cut to its width, not refused like the licence or the team.
                a.nationality = utf8Left(text, kNationalityWidth);
                a.hasNationality = true;
                break;
            case ImportField::None:
                break;
            }
        }
        // First name and surnames joined with a space; either one alone is the whole name.
        a.name = trim(last.empty() ? first : (first.empty() ? last : first + " " + last));
        // The last Nombre column of the layout, or column 0 if there is none, used only to label a
        // name refusal.
        std::size_t nameColumn = 0;
        for (std::size_t c = 0; c < layout.columns.size(); ++c)
            if (layout.columns[c].field == ImportField::Nombre) nameColumn = c;
        // Name refusals go first, so they lead the line's reasons.
        if (a.name.empty())
            reasons.insert(reasons.begin(), {line, headerOf(nameColumn), "falta el nombre"});
        else if (utf8Length(a.name) > kNameWidth)
            reasons.insert(reasons.begin(),
                           {line, headerOf(nameColumn),
                            "el nombre tiene más de " + std::to_string(kNameWidth) + " caracteres"});
        // The same athlete twice in the file.
        if (reasons.empty()) {
            // Only a row with no other fault claims its licence or name, so a refused row never
            // makes a later one a duplicate. The licence is the key when there is one, and the
            // name only otherwise. Two rows with the same name and different licences are both
            // taken.
            if (a.hasLicence) {
                const std::string key = folded(a.licence);
                if (auto [it, fresh] = licenceLines.emplace(key, line); !fresh)
                    reasons.push_back({line, "", "la licencia " + a.licence +
                                                     " ya está en la línea " +
                                                     std::to_string(it->second)});
            } else {
                const std::string key = nameKey(a.name);
                if (auto [it, fresh] = nameLines.emplace(key, line); !fresh)
                    reasons.push_back({line, "", "el participante «" + shortText(a.name) +
                                                     "» ya está en la línea " +
                                                     std::to_string(it->second)});
            }
        }
        // Any reason refuses the whole row.
        if (!reasons.empty()) {
            plan.refused.insert(plan.refused.end(), reasons.begin(), reasons.end());
            continue;
        }
        plan.athletes.push_back(std::move(a));
    }
    return plan;
}

// The disciplines of the current competition ordered by code, with their catalogue names. The list
// is empty when no competition is chosen.
std::vector<ImportDiscipline> competitionDisciplines(TDM& dm) {
    std::vector<ImportDiscipline> list;
    const Value competition = dm.currentCompetitionId();
    if (db::isNull(competition)) return list;
    db::Statement read(dm.fdCon, "SELECT codigo FROM Tipos_Apneas WHERE id_comp = ? ORDER BY codigo");
    read.bind(1, competition);
    while (read.step()) {
        const std::string code = db::displayText(read.column(0));
        list.push_back({code, dm.disciplineName(code), isTimedDiscipline(code)});
    }
    return list;
}

namespace {

// A participant already in the competition, with its licence trimmed.
struct Registered {
    long long id = 0;
    std::string licence, name;
};

// Ordered by id_part, so where two registered participants share a licence or name key, the one
// with the lowest id is matched.
std::vector<Registered> registeredAthletes(TDM& dm, const Value& competition) {
    std::vector<Registered> list;
    db::Statement read(dm.fdCon, "SELECT id_part, Licencia, Nombre FROM participantes WHERE "
                                 "id_comp = ? ORDER BY id_part");
    read.bind(1, competition);
    while (read.step()) {
        const Value id = read.column(0);
        const auto* whole = std::get_if<std::int64_t>(&id);
        if (!whole) continue; // a number another program wrote as text is left alone
        list.push_back({*whole, trim(db::displayText(read.column(1))),
                        db::displayText(read.column(2))});
    }
    return list;
}

} // namespace

// Sets each planned athlete's id_part: an existing participant found by licence, then by name, or
// a fresh one. Drops the lines that cannot be taken, and in Replace mode lists the registered ids
// no line matched.
void matchCompetition(TDM& dm, ImportPlan& plan, ImportMode mode) {
    plan.added = plan.updated = 0;
    plan.removed.clear();
    const Value competition = dm.currentCompetitionId();
    if (db::isNull(competition)) throw db::DbError("Elija antes una competición.");
    const std::vector<Registered> registered = registeredAthletes(dm, competition);
    std::unordered_map<std::string, long long> byLicence, byName;
    // New ids go on from the highest registered id: with ids 1, 2 and 7, new athletes get 8, 9 and
    // so on. With none they start at 1.
    long long next = 1;
    for (const Registered& r : registered) {
        if (!r.licence.empty()) byLicence.emplace(folded(r.licence), r.id);
        byName.emplace(nameKey(r.name), r.id);
        next = std::max(next, r.id + 1);
    }
    // Results already entered: their announcement is not changed (the same rule as typing it).
    std::unordered_set<std::string> withResult;
    // A result with Unidades > 0 counts as realised. Its key is "id|CODE", with the code in upper
    // case, as the announcement keys below.
    db::Statement results(dm.fdCon, "SELECT id_part, upper(Cod_apnea) FROM resultados WHERE "
                                    "id_comp = ? AND Unidades > 0");
    results.bind(1, competition);
    while (results.step())
        withResult.insert(db::displayText(results.column(0)) + "|" +
                          db::displayText(results.column(1)));
    std::unordered_map<std::string, std::pair<double, long long>> announced; // metres, seconds
    db::Statement marks(dm.fdCon, "SELECT id_part, upper(Cod_apnea), Marca_anunciada, 0, 0 "
                                  "FROM resultados WHERE id_comp = ?");
    marks.bind(1, competition);
    while (marks.step()) {
        // Integers and reals are read as numbers; any other value, null or text, reads as 0.
        auto number = [&](int c) {
            const Value v = marks.column(c);
            if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
            if (const auto* d = std::get_if<double>(&v)) return *d;
            return 0.0;
        };
        announced[db::displayText(marks.column(0)) + "|" + db::displayText(marks.column(1))] = {
            number(2), static_cast<long long>(number(3) * 60 + number(4))};
    }

    std::unordered_set<long long> kept;
    std::vector<ImportedAthlete> taken;
    for (ImportedAthlete& a : plan.athletes) {
        long long id = 0;
        // A licence that matches no registered licence falls back to the name, so a participant
        // registered without a licence is still found.
        if (a.hasLicence)
            if (auto it = byLicence.find(folded(a.licence)); it != byLicence.end()) id = it->second;
        if (id == 0)
            if (auto it = byName.find(nameKey(a.name)); it != byName.end()) id = it->second;
        a.existing = id != 0;
        a.idPart = a.existing ? id : 0;
        if (a.existing) {
            // An announcement changed under a result already entered cannot be taken.
            std::vector<RefusedLine> reasons;
            for (const Announcement& m : a.marks) {
                // As when it is typed: a distance announced anew under a realised one.
                if (m.timed) continue;
                const std::string key = std::to_string(id) + "|" + toUpperAscii(m.code);
                if (!withResult.count(key)) continue;
                const auto it = announced.find(key);
                // Taken only if the stored announcement equals the file's metres exactly: stored
                // 150 with 150 in the file passes, while 155, or no stored row, is refused.
                const bool same = it != announced.end() && it->second.first == m.metres;
                if (!same)
                    reasons.push_back({a.line, "Marca " + m.code,
                                       "el participante ya tiene marca realizada en " + m.code +
                                           ": no se cambia su marca anunciada"});
            }
            if (!reasons.empty()) {
                plan.refused.insert(plan.refused.end(), reasons.begin(), reasons.end());
                continue;
            }
            // Two file lines that both match one registered participant: the later line is
            // refused.
            if (!kept.insert(id).second) {
                plan.refused.push_back({a.line, "",
                                        "es el mismo participante registrado que otra línea (" +
                                            std::to_string(id) + ")"});
                continue;
            }
            ++plan.updated;
        } else {
            a.idPart = next++;
            ++plan.added;
        }
        taken.push_back(std::move(a));
    }
    plan.athletes = std::move(taken);
    std::sort(plan.refused.begin(), plan.refused.end(),
              [](const RefusedLine& x, const RefusedLine& y) { return x.line < y.line; });
    // Replace mode: every registered participant no taken line matched is listed for removal.
    if (mode == ImportMode::Replace)
        for (const Registered& r : registered)
            if (!kept.count(r.id)) plan.removed.push_back(r.id);
}

// Writes a matched plan in one transaction, in this order: the removals, the participant rows, the
// announcements in bulk, then birth year and nationality. The datasets are opened first and the
// details table made before the transaction.
void applyImport(TDM& dm, const ImportPlan& plan, ImportMode mode) {
    const Value competition = dm.currentCompetitionId();
    if (db::isNull(competition)) throw db::DbError("Elija antes una competición.");
    db::BusyScope busy;
    // The datasets of the competition, opened for it unless they already are.
    if (!dm.QParticipantes.isOpen() || !(dm.QParticipantes.param("codigo") == competition) ||
        !dm.QTiposApnea.isOpen() || !(dm.QTiposApnea.param("codigo") == competition))
        dm.actualizar();
    else
        dm.QParticipantes.refreshIfChanged(); // another copy may have changed the list
    // The details' table is made before the transaction, so that a failed import never takes
    // it back from under the participants' query.
    const bool details =
        std::any_of(plan.athletes.begin(), plan.athletes.end(),
                    [](const ImportedAthlete& a) { return a.hasBirthYear || a.hasNationality; });
    if (details) dm.prepararDatosParticipante();
    // All of it or nothing: a failure anywhere undoes every row written before it.
    db::Transaction tx(dm.fdCon);
    // Dependent rows are deleted before the participant row. A table the database lacks is
    // skipped, and one statement per table is reset and rebound for each id.
    if (mode == ImportMode::Replace && !plan.removed.empty()) {
        for (const char* table : {"marcas", "resultados", "clasificacion_modalidad",
                                  "penalizaciones_resultado", "historial_resultados",
                                  "no_salen", "datos_participante", "participantes"}) {
            if (!db::hasTable(dm.fdCon, table)) continue;
            db::Statement remove(dm.fdCon, std::string("DELETE FROM ") + table +
                                               " WHERE id_comp = ? AND id_part = ?");
            for (long long id : plan.removed) {
                remove.reset();
                remove.bind(1, competition);
                remove.bind(2, Value{static_cast<std::int64_t>(id)});
                remove.run();
            }
        }
        // Refreshed so that locating by id_part below no longer sees removed participants.
        dm.QParticipantes.refresh();
    }
    auto& people = dm.QParticipantes;
    {
        db::ControlsDisabled quiet(people);
        // Fields are looked up once, before the loop.
        const db::FieldRef number = people.fieldByName("id_part"),
                           name = people.fieldByName("Nombre"), sex = people.fieldByName("Sexo"),
                           licence = people.fieldByName("Licencia"),
                           team = people.fieldByName("Equipo");
        for (const ImportedAthlete& a : plan.athletes) {
            const Value id{static_cast<std::int64_t>(a.idPart)};
            // An existing athlete whose row the dataset does not find is appended with the matched
            // id.
            if (a.existing && people.locate("id_part", id)) {
                people.edit();
            } else {
                people.append();
                number.setValue(id);
            }
            try {
                // Sex, licence and team are written only when the file had them, so the stored
                // values stay otherwise. The name is written only when it differs.
                if (!(name.value() == Value{a.name})) name.setValue(Value{a.name});
                if (a.hasSex) sex.setValue(Value{a.sex});
                if (a.hasLicence) licence.setValue(Value{a.licence});
                if (a.hasTeam) team.setValue(Value{a.team});
                people.post();
            } catch (...) {
                // The row is cancelled before the exception goes on, so the dataset is not left
                // editing when the transaction undoes the rest.
                people.cancel();
                throw;
            }
        }
    }
    // The announcements, with the record rules of an announcement, in bulk.
    std::vector<TDM::ImportedMark> marks;
    // Built after every participant row is posted, so the new ids already exist when the marks are
    // saved.
    for (const ImportedAthlete& a : plan.athletes)
        for (const Announcement& m : a.marks)
            marks.push_back({static_cast<std::int64_t>(a.idPart), m.code, m.timed, m.metres,
                             m.minutes, m.seconds});
    dm.guardarMarcasImportadas(marks);
    if (details) {
        std::vector<TDM::AthleteDetails> list;
        for (const ImportedAthlete& a : plan.athletes)
            if (a.hasBirthYear || a.hasNationality)
                list.push_back(
                    {static_cast<std::int64_t>(a.idPart),
                     a.hasBirthYear ? std::optional<std::string>(a.birthYear) : std::nullopt,
                     a.hasNationality ? std::optional<std::string>(a.nationality) : std::nullopt});
        dm.guardarDatosParticipantes(list);
        // Refreshed so the participants' query shows the saved details before the commit.
        if (dm.QParticipantes.isOpen()) dm.QParticipantes.refresh();
    }
    tx.commit();
}

} // namespace pelagor::exchange
