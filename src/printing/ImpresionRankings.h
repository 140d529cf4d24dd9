// The sheets of the rankings: the overall and club rankings and the podium as ruled tables,
// and the diplomas, one framed landscape page per athlete and place. Like the other sheets they
// take a canvas and the values they print, and read neither widgets nor the database.
#pragma once

#include "data/Rankings.h"
#include "printing/Canvas.h"

#include <string>
#include <vector>

namespace pelagor::printing {

// A ranking table under its title lines (the competition, the ranking's name, the selection).
// Several pages when long, each with the titles and the column titles; a table wider than the
// page is printed in smaller type until it fits.
struct RankingSheet {
    std::vector<std::string> titles;
    RankingTable table;
};
void imprimirRanking(Canvas& canvas, const RankingSheet& sheet);

// One diploma: what it says of the competition, the athlete and the place.
struct Diploma {
    std::string competition;
    std::string date;  // as the organiser reads it ("04/05/2026"), may be empty
    std::string venue; // the competition's place, may be empty
    std::string discipline;
    std::string category; // "Femenina", "Masculina - Junior", …
    std::string athlete;
    std::string team;
    std::string mark;
    int place = 1;
};
// "1.er puesto", "2.º puesto", …
std::string placeText(int place);
// One page per diploma, in the order given, drawn for a landscape page.
void imprimirDiplomas(Canvas& canvas, const std::vector<Diploma>& diplomas);

} // namespace pelagor::printing
