// Reading a spreadsheet file by its content; what the readers share (messages, limits, dates).
#include "exchange/Workbook.h"

#include "exchange/ReaderSupport.h"
#include "exchange/ZipArchive.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>

namespace pelagor::exchange {

namespace detail {

// Inserts a dot before every group of three digits counted from the right: 1234567 has 7 digits,
// so dots go before index 1 and index 4. 999 and 0 come out unchanged.
std::string groupedNumber(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

void throwNotASpreadsheet() {
    throw ReadError("El archivo no es una hoja de cálculo: ábralo con su programa y guárdelo "
                    "como XLSX, ODS o CSV.");
}

void throwDamaged(const std::string& detail) {
    throw ReadError("El archivo está dañado: " + detail + ".");
}

// Gives whole megabytes from 1 MB up, else whole kilobytes, both rounded down: 64 << 20 gives "64
// MB", 1500 bytes give "1 KB" and 500 bytes give "0 KB".
std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 20)) return groupedNumber(bytes >> 20) + " MB";
    return groupedNumber(bytes >> 10) + " KB";
}

// SheetBuilder::reserveText raises this too, so the texts the sheets hold fall under the same
// limit and the same message as the unpacked parts.
void throwTooLarge(const ReadLimits& limits) {
    throw ReadError("El libro ocupa más de " + sizeText(limits.maxUnpackedBytes) +
                    " una vez descomprimido: no se lee.");
}

void throwTooManyRows(const std::string& sheet, const ReadLimits& limits) {
    throw ReadError("La hoja «" + sheet + "» tiene más de " + groupedNumber(limits.maxRows) +
                    " filas: no se lee.");
}

void throwTooManyCells(const ReadLimits& limits) {
    throw ReadError("El libro tiene más de " + groupedNumber(limits.maxCells) +
                    " celdas: no se lee.");
}

void throwDtd(const std::string& part) {
    throw ReadError("El archivo no se lee: «" + part +
                    "» contiene una declaración de tipo de documento (DTD), que no se admite "
                    "por seguridad.");
}

void throwNoSheets() {
    throw ReadError("El libro no contiene ninguna hoja.");
}

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March, so a leap day falls at the end of the counted year; an era is 400
    // years of 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 × 146097 + 135080 − 719468 is 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for years before 0, so every era starts on a
    // multiple of 400.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads exactly `digits` characters as an int and consumes them only on success. A shorter text,
// or digits that stop early ("12ab" read as 4), leave `text` untouched and give false.
bool readInt(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits) return false;
    text.remove_prefix(digits);
    return true;
}

// Consumes one `c` at the front. The date parser chains these calls, so any missing separator ends
// the parse with nullopt.
bool skip(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::optional<double> isoDateSerial(std::string_view text) {
    int year = 0, month = 0, day = 0;
    if (!readInt(text, 4, year) || !skip(text, '-') || !readInt(text, 2, month) ||
        !skip(text, '-') || !readInt(text, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // For "1970-01-01" daysFromCivil gives 0, so the serial is 0 − (−25569) = 25569;
    // "1970-01-01T12:00" adds 43200 / 86400 = 0.5.
    constexpr long long kEpoch1899 = -25569; // 1899-12-30 from 1970-01-01
    double serial = static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch1899);
    // The seconds are optional and may carry a fraction. They are read as a double, so
    // "10:30:00.5" keeps its half second. Hour 24 and seconds up to just below 61 are accepted.
    if (skip(text, 'T')) {
        int hour = 0, minute = 0;
        double second = 0;
        if (!readInt(text, 2, hour) || !skip(text, ':') || !readInt(text, 2, minute))
            return std::nullopt;
        if (skip(text, ':')) {
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), second);
            if (ec != std::errc()) return std::nullopt;
            text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        }
        if (hour > 24 || minute > 59 || !(second >= 0 && second < 61)) return std::nullopt;
        serial += (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    }
    // A time zone, where one is written, is left aside: the sheet shows local time.
    return serial;
}

// The test is written as count > max or used > max − count, so the sum is never formed where it
// could wrap. On failure the budget keeps its earlier value.
void SheetBuilder::reserveCells(std::uint64_t count) {
    if (count > mLimits.maxCells || mBudget.cells > mLimits.maxCells - count)
        throwTooManyCells(mLimits);
    mBudget.cells += count;
}

// Applies the same test to text bytes, measured against the unpacked-size limit, so an overrun
// gives that limit's message.
void SheetBuilder::reserveText(std::uint64_t bytes) {
    if (bytes > mLimits.maxUnpackedBytes || mBudget.textBytes > mLimits.maxUnpackedBytes - bytes)
        throwTooLarge(mLimits);
    mBudget.textBytes += bytes;
}

// Rows count from zero, so maxRows − 1 is the last row allowed.
void SheetBuilder::checkRow(std::uint64_t row) {
    if (row >= mLimits.maxRows) throwTooManyRows(mSheet.name, mLimits);
}

// The row check runs before any resize, so an absurd row index fails before anything is allocated.
// The rows created in between are empty vectors and cost nothing.
void SheetBuilder::put(std::uint64_t row, std::uint64_t column, const Cell& cell) {
    checkRow(row);
    auto& rows = mSheet.rows;
    if (rows.size() <= row) rows.resize(static_cast<std::size_t>(row) + 1);
    // Text bytes are charged on every put, even one that overwrites a cell. Cells are charged only
    // for a row's growth: column 3 in an empty row reserves 4.
    reserveText(cell.text.size());
    auto& cells = rows[static_cast<std::size_t>(row)];
    if (cells.size() <= column) {
        reserveCells(column + 1 - cells.size());
        cells.resize(static_cast<std::size_t>(column) + 1);
    }
    cells[static_cast<std::size_t>(column)] = cell;
}

void SheetBuilder::applyMerges(const std::vector<MergedArea>& areas) {
    for (const MergedArea& area : areas) {
        const auto& rows = mSheet.rows;
        // An area whose first cell lies outside the sheet has nothing to copy, and neither does an
        // Empty first cell, so both are skipped.
        if (area.row >= rows.size() || area.column >= rows[area.row].size()) continue;
        // Copied by value because the puts below may resize the row vectors and move the original
        // cell.
        const Cell first = rows[area.row][area.column];
        if (first.kind == Cell::Kind::Empty) continue;
        checkRow(area.lastRow);
        // Every copy counts as a cell, also where the cells already exist: the same area
        // merged again and again must not cost more than the cells allowed.
        const std::uint64_t width = area.lastColumn - area.column + 1;
        const std::uint64_t height = area.lastRow - area.row + 1;
        // Each side is held to maxCells before the multiplication, so with the default limit the
        // product stays below 4e12 and cannot wrap. An area whose last column comes before its
        // first wraps to a huge width and is refused here.
        if (width > mLimits.maxCells || height > mLimits.maxCells) throwTooManyCells(mLimits);
        reserveCells(width * height - 1);
        // Each put still checks its row and charges the copy's text bytes. The first cell is left
        // as it is.
        for (std::size_t r = area.row; r <= area.lastRow; ++r)
            for (std::size_t c = area.column; c <= area.lastColumn; ++c)
                if (r != area.row || c != area.column) put(r, c, first);
    }
}

} // namespace detail

namespace {

constexpr std::array<unsigned char, 8> kOle2Magic = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};

// Reads a little-endian 32-bit value. The top byte is widened to uint32 before the shift by 24, so
// the shift cannot overflow an int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Whether an OLE2 compound file holds an "EncryptionInfo" stream: what an encrypted XLSX is.
// Walks the directory through the allocation table, with every step bounded by the file.
bool ole2IsEncrypted(std::ifstream& in, std::uint64_t fileSize) {
    unsigned char header[512];
    // The magic-number read may have left the stream at end of file, so its state is cleared
    // before seeking back.
    in.clear();
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    // The header's sector shift is read at 0x1E. Only 9 and 12 (512- and 4096-byte sectors) go on;
    // any other value counts as not encrypted.
    const unsigned shift = header[0x1E] | (header[0x1F] << 8);
    if (shift != 9 && shift != 12) return false;
    const std::uint64_t sectorSize = 1ull << shift;
    const std::uint64_t sectors = fileSize / sectorSize;
    // Sector n lies at (n + 1) × sectorSize because the header takes the first slot. A sector
    // number past the end of the file is refused.
    auto readSector = [&](std::uint32_t n, std::vector<unsigned char>& buffer) {
        if (n >= sectors) return false;
        buffer.resize(sectorSize);
        in.clear();
        in.seekg(static_cast<std::streamoff>((n + 1ull) * sectorSize));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(buffer.data()),
                                         static_cast<std::streamsize>(sectorSize)));
    };
    // The allocation table's sectors as the header lists them (the first 109, which cover
    // files of several megabytes; a directory beyond them is not followed).
    std::vector<std::uint32_t> fatSectors;
    for (int i = 0; i < 109; ++i) {
        const std::uint32_t s = le32(header + 0x4C + 4 * i);
        // The list stops at the first entry at or above 0xFFFFFFFA, which the walk treats as no
        // sector.
        if (s >= 0xFFFFFFFA) break;
        fatSectors.push_back(s);
    }
    const std::uint32_t perSector = static_cast<std::uint32_t>(sectorSize / 4);
    std::vector<unsigned char> buffer;
    // Looks up a sector's successor in the allocation table. A table sector that cannot be found
    // or read gives 0xFFFFFFFE, which ends the walk.
    auto next = [&](std::uint32_t sector) -> std::uint32_t {
        const std::uint32_t index = sector / perSector;
        if (index >= fatSectors.size() || !readSector(fatSectors[index], buffer)) return 0xFFFFFFFE;
        return le32(buffer.data() + 4 * (sector % perSector));
    };
    // sizeof kName is 30 bytes, 14 UTF-16 units and the terminator. This is compared with the name
    // length each directory entry records at offset 64.
    static const char16_t kName[] = u"EncryptionInfo";
    // The directory chain starts at the sector named at header offset 0x30.
    std::uint32_t sector = le32(header + 0x30);
    // Takes at most one step per sector in the file, so a chain that loops back on itself still
    // ends.
    for (std::uint64_t steps = 0; sector < 0xFFFFFFFA && steps < sectors; ++steps) {
        std::vector<unsigned char> dir;
        if (!readSector(sector, dir)) return false;
        // Each 128-byte entry holds its name as UTF-16 from its first byte. Only the 14 characters
        // before the terminator are compared.
        for (std::size_t e = 0; e + 128 <= dir.size(); e += 128) {
            const unsigned char* entry = dir.data() + e;
            const unsigned nameBytes = entry[64] | (entry[65] << 8);
            if (nameBytes != sizeof kName) continue;
            bool same = true;
            for (std::size_t i = 0; i + 1 < std::size(kName) && same; ++i)
                same = (entry[2 * i] | (entry[2 * i + 1] << 8)) == kName[i];
            if (same) return true;
        }
        sector = next(sector);
    }
    return false;
}

// "C:\x\lista.csv" gives "lista" and "a.b.csv" gives "a.b". ".csv" stays ".csv", because a dot at
// the very start is kept.
std::string fileNameStem(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

} // namespace

Workbook readSpreadsheet(const std::string& path, const ReadLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError("No se puede abrir el archivo «" + path + "».");
    // The size is found by seeking to the end; tellg gives a negative value when the stream cannot
    // report a position.
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) throw ReadError("No se puede leer el archivo «" + path + "».");
    const auto size = static_cast<std::uint64_t>(end);
    in.seekg(0);
    unsigned char magic[8] = {};
    // A file shorter than 8 bytes is read only in part. gcount tells how many bytes arrived, and
    // the tests below need 4 or 8 of them.
    in.read(reinterpret_cast<char*>(magic), sizeof magic);
    const auto got = static_cast<std::size_t>(in.gcount());

    // "PK" followed by 3,4 or 5,6 is the zip local file header, or the record an empty archive
    // starts with.
    if (got >= 4 && std::memcmp(magic, "PK", 2) == 0 &&
        ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6))) {
        bool xlsx = false, ods = false;
        {
            ZipArchive zip(path, limits);
            if (zip.contains("xl/workbook.xml")) {
                xlsx = true;
            } else if (zip.contains("mimetype")) {
                const std::string type = zip.readAll("mimetype");
                // The mimetype must start with the ODS type and be at most 64 bytes. A zip with
                // neither part reaches the not-a-spreadsheet error and is never read as CSV.
                ods = type.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0 &&
                      type.size() <= 64;
            }
        }
        if (xlsx) return readXlsx(path, limits);
        if (ods) return readOds(path, limits);
        detail::throwNotASpreadsheet();
    }
    // All eight bytes must match. A password-protected XLSX is an OLE2 file holding an
    // EncryptionInfo stream, which is how it is told apart from an old .xls.
    if (got == sizeof magic && std::equal(kOle2Magic.begin(), kOle2Magic.end(), magic)) {
        if (ole2IsEncrypted(in, size))
            throw ReadError("El libro está protegido con contraseña: ábralo en su programa de "
                            "hojas de cálculo y guárdelo sin contraseña.");
        throw ReadError("El archivo es un libro de Excel antiguo (.xls), que no se lee: ábralo "
                        "en su programa de hojas de cálculo y guárdelo como XLSX, ODS o CSV.");
    }
    // Only CSV is read whole into memory, so the file's own size is held to the limit here.
    if (size > limits.maxUnpackedBytes)
        throw ReadError("El archivo ocupa más de " + detail::sizeText(limits.maxUnpackedBytes) +
                        ": no se lee.");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The earlier reads may have set eof, which would make the seek fail.
    in.clear();
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        throw ReadError("No se puede leer el archivo «" + path + "».");
    // The single CSV sheet takes the file's name without its folder and extension.
    return readCsv(bytes, fileNameStem(path), limits);
}

} // namespace pelagor::exchange
