// The workbooks for the spreadsheet: the start lists, the results and the classifications of a
// competition, one sheet per discipline, with numbers as numbers and marks of time as durations.
#pragma once

#include "exchange/CsvExport.h"

#include <string>

namespace pelagor {
class TDM;
}

namespace pelagor::exchange {

// Each writes one workbook at `path` for the current competition of `dm` (its current row of
// QCompeticiones): one sheet per discipline of the competition, in code order, named by the
// code, its first row the headers (bold, frozen). A failure (folder missing, disk full, file
// open elsewhere) throws a pelagor::db::DbError or std::runtime_error whose what() is a Spanish
// message naming the file; a partly written file never replaces an existing one.
// The data module's datasets are left on the discipline and row they stood on.

// Ord, Nombre, Marca (distance) or Tiempo (timed discipline), Calenta, 3 min, OT, computed as
// the start-list page does with the timing saved in StartList.ini for each discipline.
void exportarLibroStartList(TDM& dm, const std::string& path);
// ID, Nombre, M.A., M.R., Penal, Puntos, Observaciones, Resultado (OK/BO/NP, empty while none is
// entered), Tarjeta, Penalizaciones, in the order QResultados is read in.
void exportarLibroResultados(TDM& dm, const std::string& path);
// Posición, Nombre, Equipo, Marca, Puntos of the classification rows stored for each discipline
// (as last rebuilt; nothing is rebuilt here), within the category.
void exportarLibroClasificacion(TDM& dm, Categoria categoria, const std::string& path);

} // namespace pelagor::exchange
