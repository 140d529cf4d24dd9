// The files for the spreadsheet: StartList.csv, the start list as its table holds it,
// Horario.csv, the timetable of every discipline of the current competition, and
// Clas_<discipline>.csv, the classification as the classification page shows it.
#pragma once

#include "core/StartListCalc.h"

#include <functional>
#include <string>
#include <vector>

namespace pelagor {
class TDM;
}

namespace pelagor::exchange {

inline constexpr const char* kStartListCsvFile = "StartList.csv";
inline constexpr const char* kHorarioCsvFile = "Horario.csv";

// How an export tells the user where the file went (a message box in the program).
using Notify = std::function<void(const std::string&)>;

// The lines of StartList.csv: the discipline's name with " - START LIST", the headers, then
// one line per row of the table. The column the page hides for the discipline (the distance
// of a timed one, the time of any other) is left out; a pause row gives empty fields.
std::vector<std::string> startListCsvLines(const std::string& disciplineName,
                                           const std::string& code,
                                           const std::vector<StartListRow>& rows);
// Writes StartList.csv into the working directory and tells the user its full path. A failed
// write raises a FileError naming the file and leaves the earlier file whole.
void exportarStartList(const std::string& disciplineName, const std::string& code,
                       const std::vector<StartListRow>& rows, const Notify& notify);

// The lines of Horario.csv for the current competition of `dm`: its name, the heading, and per
// discipline, by time of first attempt (then by section name), its announced performances, the
// start of warm-up, the first attempt and an estimated end. The times come from the sets saved
// in StartList.ini; a missing set or key takes the value the parameter page would load for it.
// An unreadable stored value raises a ConversionError naming its text.
std::vector<std::string> horarioCsvLines(TDM& dm);
// Writes Horario.csv into the working directory and tells the user its full path.
void exportarHorario(TDM& dm, const Notify& notify);

// The category the classification page shows.
enum class Categoria { Todos, Masculina, Femenina };

// The lines of the classification file: the competition, the discipline's catalogue name with
// the category (" - Masculina", " - Femenina", then the age category the data module's
// classification shows, " - Junior"), the headers, then one line per row of
// qClasificacion as shown (its filter in force), best first. qClasificacion ends on its first
// row; qPruebas on the discipline's record when the catalogue holds it.
std::vector<std::string> clasificacionCsvLines(TDM& dm, Categoria categoria);
// The file's name: "Clas_" and the name of the catalogue record qPruebas stands on, with
// spaces and the characters a file name cannot hold (/ \ : * ? " < > |) replaced by "_".
std::string clasificacionFileName(const std::string& disciplineName);
// Writes the classification file into the working directory and tells the user its full path.
// A failed write raises a FileError naming the file and leaves the earlier file whole.
void exportarClasificacion(TDM& dm, Categoria categoria, const Notify& notify);

} // namespace pelagor::exchange
