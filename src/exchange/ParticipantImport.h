// The import of a competition's entry list from a spreadsheet: which column holds what (found
// from the headers, in Spanish or English, and changeable), every line checked and read into
// athletes and announced performances, matched against the athletes already registered, and
// written through the data module in one transaction.
#pragma once

#include "exchange/Workbook.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelagor {
class TDM;
}

namespace pelagor::exchange {

enum class ImportField {
    None,
    Nombre,
    Apellidos,
    Sexo,
    Licencia,
    Equipo,
    Marca,
    Nacimiento,
    Nacionalidad
};

// What one column of the sheet gives: a field of the athlete, or the announced performance of
// a discipline (Marca, with its code).
struct ColumnChoice {
    ImportField field = ImportField::None;
    std::string code;
    bool operator==(const ColumnChoice&) const = default;
};

// A discipline of the competition, as the import needs it.
struct ImportDiscipline {
    std::string code; // as the competition has it
    std::string name; // the catalogue's name, for a header that names it
    bool timed = false;
};

struct ImportLayout {
    int headerRow = -1; // index into the sheet's rows; -1 when no header was found
    std::vector<ColumnChoice> columns;
    // Columns whose header names a discipline the competition does not have, or nothing known.
    std::vector<std::string> notes;
};

// The headers are looked for in the first rows of the sheet: the first row that names the
// athlete's name is the header row.
ImportLayout detectLayout(const Sheet& sheet, const std::vector<ImportDiscipline>& disciplines);
// The Spanish caption of a choice ("Nombre", "Marca DIN", "(no importar)").
std::string choiceCaption(const ColumnChoice& choice);

struct Announcement {
    std::string code;
    bool timed = false;
    double metres = 0;
    int minutes = 0, seconds = 0;
    bool operator==(const Announcement&) const = default;
};

struct ImportedAthlete {
    int line = 0; // the sheet's line number, 1 for its first row
    std::string name, sex, licence, team;
    bool hasSex = false, hasLicence = false, hasTeam = false;
    // The year of birth and nationality, kept beside the participant; a year that is not one
    // is left out with a note, and the athlete keeps the year stored before.
    std::string birthYear, nationality;
    bool hasBirthYear = false, hasNationality = false;
    std::vector<Announcement> marks;
    // Filled by matchCompetition: the participant number it gets or has, and whether it is
    // already registered.
    long long idPart = 0;
    bool existing = false;
};

struct RefusedLine {
    int line = 0;
    std::string column; // the header of the column, "" for the whole line
    std::string reason;
};

enum class ImportMode { UpdateAndAdd, Replace };

struct ImportPlan {
    std::vector<ImportedAthlete> athletes;
    std::vector<RefusedLine> refused;
    std::vector<std::string> notes;
    // Filled by matchCompetition.
    int added = 0, updated = 0;
    std::vector<long long> removed; // participant numbers a replacement takes away
};

// Reads every line under the header row (every line, without one) with the layout's columns. A line that cannot be
// taken whole is refused with its reasons; an empty line is skipped.
ImportPlan planImport(const Sheet& sheet, const ImportLayout& layout,
                      const std::vector<ImportDiscipline>& disciplines);

// A time as organisers write it: "6:30", "06:30", "6'30''", "6.30", "6,30", "0:06:30", or the
// seconds ("390"); a number below 60 without a fraction is minutes. Empty when the text is
// none of these; a time of an hour or more is refused by the caller.
std::optional<int> parseAnnouncedSeconds(const std::string& text);

// The disciplines of the current competition of `dm`.
std::vector<ImportDiscipline> competitionDisciplines(TDM& dm);
// Matches the plan's athletes with those already registered in the current competition (by
// licence, else by name, without regard to case and accents), gives the new ones the next free
// numbers, refuses a change of an announcement whose result is already entered, and counts
// what the import will add, update and (replacing) remove.
void matchCompetition(TDM& dm, ImportPlan& plan, ImportMode mode);
// Writes the plan into the current competition in one transaction through the data module:
// all of it or nothing. Replacing removes the athletes the file does not have, with their
// announcements, results and classification rows.
void applyImport(TDM& dm, const ImportPlan& plan, ImportMode mode);

} // namespace pelagor::exchange
