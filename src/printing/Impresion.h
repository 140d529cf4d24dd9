// The printed sheets: the start list, the judges' sheet and the classification. Each takes a
// canvas and the values it prints, gathered by the page that prints it; none reads a widget or
// the database. A sheet longer than a page goes on over further pages, each with the titles and
// the column titles, and a table wider than the page is printed in smaller type until it fits.
#pragma once

#include "printing/Canvas.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelagor::printing {

// One row of the start-list table, its seven texts as the start-list page shows them: order
// number, name, announced distance, announced time, warm-up, three-minute call, official top.
// A pause row has all seven texts empty.
using StartListRow = std::array<std::string, 7>;

enum StartListColumn : std::size_t {
    kOrden = 0,
    kNombre = 1,
    kMarcaAnunciada = 2,
    kTiempoAnunciado = 3,
    kCalentamiento = 4,
    kTresMinutos = 5,
    kOT = 6,
};

// What the start list and the judges' sheet print.
struct StartListSheet {
    std::string competition;    // name of the competition
    std::string disciplineCode; // "DIN", "STA", …; decides between distance and time
    std::string disciplineName; // the discipline's long name
    std::vector<StartListRow> rows;
};

// One classification row as the classification page shows it.
struct ClassificationRow {
    std::string nombre;
    std::string equipo;
    std::string marca;            // the stored mark text
    std::optional<double> puntos; // empty prints an empty cell
};

// What the classification sheet prints.
struct ClassificationSheet {
    std::string competition;
    std::string disciplineCode; // code of the rows shown; empty when there are none
    // Catalogue name of that code; none when the code is not in the catalogue.
    std::optional<std::string> disciplineName;
    std::string category; // "Todos", "Masculina" or "Femenina"
    std::vector<ClassificationRow> rows;
};

// Titles of the print jobs (what the printer queue and a PDF's document name show).
std::string startListJobTitle(const StartListSheet& sheet);           // StartList_<name>
std::string judgesJobTitle(const StartListSheet& sheet);              // <name>_Jueces
std::string classificationJobTitle(const ClassificationSheet& sheet); // Clasificacion_<code>_<cat>

void imprimirStartList(Canvas& canvas, const StartListSheet& sheet);
void imprimirJueces(Canvas& canvas, const StartListSheet& sheet);
void imprimirClasificacion(Canvas& canvas, const ClassificationSheet& sheet);

} // namespace pelagor::printing
