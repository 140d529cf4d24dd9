// The cells of a spreadsheet as the readers give them: the sheets of an XLSX or ODS workbook, or
// the one sheet of a CSV file, each a list of rows of typed cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor::exchange {

struct Cell {
    enum class Kind { Empty, Text, Number, Date, Time, Boolean };
    Kind kind = Kind::Empty;
    // The text (Text); for the other kinds the value as the sheet shows it where the file
    // says, else empty.
    std::string text;
    // Number and Boolean: the value; Date: days since 1899-12-30, the fraction being the time
    // of day; Time: a duration or a time of day in days (0.25 is 6 hours).
    double number = 0;
};

struct Sheet {
    std::string name;
    bool hidden = false;
    // Every row of the sheet from the first: an empty row is an empty vector, and a row's
    // trailing empty cells are dropped.
    std::vector<std::vector<Cell>> rows;
};

// A CSV file is one sheet, named after the file.
struct Workbook {
    std::vector<Sheet> sheets;
};

// What a reader reads at most, so that a hostile file cannot exhaust the memory.
struct ReadLimits {
    std::uint64_t maxUnpackedBytes = 64ull << 20; // every part read, once unzipped
    std::uint64_t maxCells = 2'000'000;
    std::size_t maxRows = 20'000; // per sheet
};

// A file that cannot be read; what() is the Spanish message for the user.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a file by its content, not its name: a zip holding xl/workbook.xml is an XLSX workbook,
// one whose mimetype is application/vnd.oasis.opendocument.spreadsheet an ODS workbook; an
// OLE2 file is an encrypted workbook or an old .xls (the message says which); anything else is
// read as CSV text.
Workbook readSpreadsheet(const std::string& path, const ReadLimits& limits = {});
Workbook readCsv(std::string_view bytes, const std::string& sheetName,
                 const ReadLimits& limits = {});
Workbook readXlsx(const std::string& path, const ReadLimits& limits = {});
Workbook readOds(const std::string& path, const ReadLimits& limits = {});

} // namespace pelagor::exchange
