// The files of the rankings: a CSV file per ranking (the format rules of the other lists:
// UTF-8 with a byte-order mark, CR LF, ";" between fields) and a workbook of them.
#pragma once

#include "data/Rankings.h"
#include "exchange/CsvExport.h"

#include <string>
#include <vector>

namespace pelagor {
class TDM;
}

namespace pelagor::exchange {

// The title lines, then the column titles, then one line per row; numbers as the other lists
// write them, texts guarded against being read as formulas.
std::vector<std::string> rankingCsvLines(const std::vector<std::string>& titles,
                                         const RankingTable& table);
// Writes `fileName` into the data folder and tells the user its full path. A failed write
// raises a FileError naming the file and leaves the earlier file whole.
void exportarRanking(const std::string& fileName, const std::vector<std::string>& titles,
                     const RankingTable& table, const Notify& notify);

// A workbook at `path`, one sheet per table (named by its first member), numbers as numbers;
// its title is the competition's name and `what`.
struct RankingBookSheet {
    std::string name;
    RankingTable table;
};
void exportarLibroRankings(TDM& dm, const std::string& what,
                           const std::vector<RankingBookSheet>& sheets, const std::string& path);

} // namespace pelagor::exchange
