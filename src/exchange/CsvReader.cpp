// The CSV reader: the encoding and the separator found from the bytes, fields quoted as
// spreadsheets write them, every cell text.
#include "core/Text.h"
#include "exchange/ReaderSupport.h"
#include "exchange/Workbook.h"

#include <algorithm>
#include <array>
#include <map>

namespace pelagor::exchange {

namespace {

// More NUL bytes than this and the file is binary, not text.
constexpr std::size_t kMaxNulBytes = 4;
// The lines looked at to find the separator.
constexpr int kSampleLines = 30;

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t c;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2, c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3, c = b & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode are not UTF-8.
        if ((n == 2 && c < 0x800) || (n == 3 && c < 0x10000) || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined keep their C1 code point.
std::string fromWindows1252(std::string_view s) {
    static constexpr std::array<char16_t, 32> k80 = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b);
    }
    return out;
}

// UTF-16 text (a spreadsheet's "Unicode text") to UTF-8; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::string_view s, bool bigEndian) {
    std::string out;
    out.reserve(s.size());
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

// The text of the file as UTF-8, without byte-order mark and without NUL bytes.
std::string decode(std::string_view bytes) {
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text = fromUtf16(bytes.substr(2), false);
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        text = fromUtf16(bytes.substr(2), true);
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        text = isValidUtf8(bytes) ? std::string(bytes) : fromWindows1252(bytes);
    }
    const auto nuls = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'));
    if (nuls > kMaxNulBytes) detail::throwNotASpreadsheet();
    if (nuls > 0) text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// Calls field(text) for each field and endLine() after each line, as long as they return true.
// Quotes as RFC 4180 has them: a field that starts with a quote runs to the closing quote, ""
// inside it is one quote, and separators and line breaks inside it are text. Lines end with
// CR LF, LF or CR; an empty line is a line of no fields.
template <typename Field, typename EndLine>
void scan(std::string_view text, char separator, Field&& field, EndLine&& endLine) {
    const std::string stops{separator, '\r', '\n'};
    const std::size_t n = text.size();
    std::string value;
    std::size_t i = 0;
    bool inLine = false;
    while (i < n) {
        if (text[i] == '\r' || text[i] == '\n') {
            i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            inLine = false;
            if (!endLine()) return;
            continue;
        }
        inLine = true;
        value.clear();
        if (text[i] == '"') {
            ++i;
            for (;;) {
                const std::size_t q = text.find('"', i);
                if (q == std::string_view::npos) { // never closed: the field runs to the end
                    value.append(text.substr(i));
                    i = n;
                    break;
                }
                value.append(text.substr(i, q - i));
                i = q + 1;
                if (i < n && text[i] == '"') {
                    value += '"';
                    ++i;
                } else {
                    break;
                }
            }
        }
        // Unquoted text, or text after a closing quote (kept, as spreadsheets keep it).
        const std::size_t stop = std::min(text.find_first_of(stops, i), n);
        value.append(text.substr(i, stop - i));
        i = stop;
        if (!field(value)) return;
        if (i < n && text[i] == separator) {
            ++i;
            if (i == n || text[i] == '\r' || text[i] == '\n') {
                value.clear();
                if (!field(value)) return;
            }
        }
    }
    if (inLine) endLine();
}

char detectSeparator(std::string_view text) {
    const std::array<char, 3> candidates = {';', ',', '\t'};
    char best = ';';
    std::size_t bestAgree = 0, bestFields = 1;
    for (char sep : candidates) {
        std::vector<std::size_t> counts;
        std::size_t fields = 0;
        scan(
            text, sep,
            [&](const std::string&) {
                ++fields;
                return true;
            },
            [&] {
                if (fields > 0) counts.push_back(fields);
                fields = 0;
                return counts.size() < kSampleLines;
            });
        std::map<std::size_t, std::size_t> freq;
        for (std::size_t c : counts)
            ++freq[c];
        std::size_t modal = 1, agree = 0;
        for (const auto& [count, times] : freq)
            if (count > 1 && times >= agree) modal = count, agree = times;
        if (modal > 1 && (agree > bestAgree || (agree == bestAgree && modal > bestFields)))
            best = sep, bestAgree = agree, bestFields = modal;
    }
    return best;
}

} // namespace

Workbook readCsv(std::string_view bytes, const std::string& sheetName, const ReadLimits& limits) {
    const std::string decoded = decode(bytes);
    std::string_view text = decoded;
    // "sep=;" as the first line: the separator a spreadsheet program was told to use.
    char separator = 0;
    if (text.size() >= 5 && text.substr(0, 4) == "sep=" &&
        (text.size() == 5 || text[5] == '\r' || text[5] == '\n')) {
        separator = text[4];
        text.remove_prefix(std::min(text.find('\n', 5), text.size() - 1) + 1);
    }
    if (separator == 0 || separator == '"' || separator == '\r' || separator == '\n')
        separator = detectSeparator(text);
    Workbook book;
    Sheet& sheet = book.sheets.emplace_back();
    sheet.name = sheetName;
    detail::Budget budget;
    detail::SheetBuilder builder(sheet, limits, budget);
    std::vector<Cell> row;
    std::size_t pendingCells = 0; // empty cells, made only if a cell follows
    std::size_t pendingRows = 0;  // empty rows, made only if a row with cells follows
    scan(
        text, separator,
        [&](const std::string& value) {
            if (value.empty()) {
                ++pendingCells;
                return true;
            }
            builder.reserveCells(pendingCells + 1);
            row.resize(row.size() + pendingCells);
            pendingCells = 0;
            Cell& cell = row.emplace_back(Cell{Cell::Kind::Text, value, 0});
            // A line break inside quotes is a line feed, whatever the file's line ends.
            if (cell.text.find('\r') != std::string::npos) {
                std::string& t = cell.text;
                std::size_t out = 0;
                for (std::size_t i = 0; i < t.size(); ++i) {
                    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
                    t[out++] = t[i] == '\r' ? '\n' : t[i];
                }
                t.resize(out);
            }
            return true;
        },
        [&] {
            pendingCells = 0;
            if (row.empty()) {
                ++pendingRows;
                return true;
            }
            builder.checkRow(sheet.rows.size() + pendingRows);
            sheet.rows.resize(sheet.rows.size() + pendingRows);
            pendingRows = 0;
            sheet.rows.push_back(std::move(row));
            row.clear();
            return true;
        });
    return book;
}

} // namespace pelagor::exchange
