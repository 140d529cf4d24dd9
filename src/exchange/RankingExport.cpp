// The CSV files of the rankings.
#include "exchange/RankingExport.h"

#include "core/Text.h"
#include "core/TextFile.h"

namespace pelagor::exchange {

std::vector<std::string> rankingCsvLines(const std::vector<std::string>& titles,
                                         const RankingTable& table) {
    std::vector<std::string> lines;
    // Each title becomes a line holding that title as one text field.
    for (const std::string& title : titles)
        lines.push_back(csvTextField(title));
    auto join = [&table](const std::vector<std::string>& cells, bool headers) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += ';';
            // Headers are always text. A row cell is written as a number only where its column's
            // flag is set; a column beyond the flags is text.
            const bool number = !headers && c < table.numeric.size() && table.numeric[c];
            // A club's athletes are indented on paper; in a file the indent would be data.
            line += number ? csvField(cells[c]) : csvTextField(headers ? cells[c] : trim(cells[c]));
        }
        return line;
    };
    lines.push_back(join(table.headers, true));
    for (const auto& row : table.rows)
        lines.push_back(join(row.cells, false));
    return lines;
}

void exportarRanking(const std::string& fileName, const std::vector<std::string>& titles,
                     const RankingTable& table, const Notify& notify) {
    // The path is built in the data folder, and that full path is what the message shows.
    const std::string path = dataFolderFile(fileName);
    writeTextFile(path, rankingCsvLines(titles, table));
    // notify is optional: without a callback the file is still written, only silently.
    if (notify) notify("El archivo se ha guardado en\r\n" + path);
}

} // namespace pelagor::exchange
