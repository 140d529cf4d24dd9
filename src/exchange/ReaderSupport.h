// What the spreadsheet readers share: the Spanish messages, the building of a sheet within the
// limits (rows, cells, merged areas) and the dates of the file formats. Internal to exchange.
#pragma once

#include "exchange/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelagor::exchange::detail {

// 1234567 → "1.234.567", as the messages write counts.
std::string groupedNumber(std::uint64_t n);
// 64 << 20 → "64 MB".
std::string sizeText(std::uint64_t bytes);

[[noreturn]] void throwNotASpreadsheet();
[[noreturn]] void throwDamaged(const std::string& detail);
[[noreturn]] void throwTooLarge(const ReadLimits& limits);
[[noreturn]] void throwTooManyRows(const std::string& sheet, const ReadLimits& limits);
[[noreturn]] void throwTooManyCells(const ReadLimits& limits);
[[noreturn]] void throwDtd(const std::string& part);
[[noreturn]] void throwNoSheets();

// Days since 1899-12-30 of an ISO 8601 date or date and time ("2024-05-01",
// "2024-05-01T10:30:00.5"), as both workbook formats write them.
std::optional<double> isoDateSerial(std::string_view text);

// An area of merged cells: the first cell's value is copied into all the others.
struct MergedArea {
    std::size_t row = 0, column = 0; // the first cell
    std::size_t lastRow = 0, lastColumn = 0;
};

// What the sheets of one workbook have made so far, against the limits: cells (merged copies
// too) and the bytes of their texts, which a text used by many cells multiplies.
struct Budget {
    std::uint64_t cells = 0;
    std::uint64_t textBytes = 0;
};

// Places cells into a sheet, counting every cell it makes against the workbook's budget so that
// a hostile file fails before it allocates. Rows and cells are made only up to the last one that
// holds something: empty rows and empty cells at the end cost nothing.
class SheetBuilder {
public:
    SheetBuilder(Sheet& sheet, const ReadLimits& limits, Budget& budget)
        : mSheet(sheet), mLimits(limits), mBudget(budget) {}

    // Puts `cell` (not Empty) at the row and column, counted from zero; later cells may come in
    // any order.
    void put(std::uint64_t row, std::uint64_t column, const Cell& cell);
    // Makes sure the workbook can hold `count` more cells, or `bytes` more of text, else throws.
    void reserveCells(std::uint64_t count);
    void reserveText(std::uint64_t bytes);
    void checkRow(std::uint64_t row);
    void applyMerges(const std::vector<MergedArea>& areas);

    Sheet& sheet() { return mSheet; }

private:
    Sheet& mSheet;
    const ReadLimits& mLimits;
    Budget& mBudget;
};

} // namespace pelagor::exchange::detail
