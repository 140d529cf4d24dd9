// The workbooks of the start lists, results and classifications, written with libxlsxwriter.
#include "exchange/XlsxExport.h"
#include "exchange/RankingExport.h"

#include "core/Discipline.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/StartListCalc.h"
#include "core/StartListParams.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "core/TimeValue.h"
#include "data/TDM.h"
#include "db/Busy.h"

#include "exchange/XlsxWriterApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pelagor::exchange {

namespace {

using db::Dataset;
using db::Value;

// Seconds become the day fractions a sheet keeps times in: 390 s is 390 / 86400 of a day.
constexpr double kSecondsPerDay = 86400;
constexpr double kMsPerDayD = static_cast<double>(kMsPerDay);
// Wide enough for a name and a team, narrow enough that one long remark does not push the
// other columns off the screen.
constexpr std::size_t kMaxColumnChars = 50;
// The longest text a cell holds.
constexpr std::size_t kMaxCellChars = 32767;
// Read from the data folder for each start-list workbook and passed, with a section per
// competition and discipline, to loadStartListParams.
constexpr const char* kStartListIniFile = "StartList.ini";

// Every library call goes through this table of functions, which xlsxWriter loads on first use.
const XlsxWriterApi& lxw() {
    return xlsxWriter();
}

// Every write failure ends here, as a FileError whose Spanish message names the path and the
// reason.
[[noreturn]] void failWrite(const std::string& path, const std::string& reason) {
    throw FileError("No se ha podido escribir el archivo «" + path + "»: " + reason + ".");
}

// Memory, target-file, temporary-file and zip codes get a message the user can act on. Any other
// code keeps the library's own text in brackets.
std::string reasonText(lxw_error error) {
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return "no hay memoria suficiente";
    case LXW_ERROR_CREATING_XLSX_FILE:
        return "no se ha podido crear el archivo";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return "no se ha podido escribir un archivo temporal (¿disco lleno?)";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return "no se ha podido escribir el libro comprimido (¿disco lleno?)";
    default:
        return std::string("error al componer el libro (") + lxw().lxw_strerror(error) + ")";
    }
}

// A text as the sheet's XML may hold it: bytes that are not UTF-8 (a file written by an older
// program in Latin-1) are read as Latin-1, so that one such name never makes the whole
// workbook unreadable; cut to what a cell can hold.
std::string cellText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Walks the text one sequence at a time. The lead byte sets the sequence's length and the
    // range its second byte must fall in.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // A sequence cut short by the end of the text is invalid too.
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            valid = k == 1 ? b >= lo && b <= hi : (b & 0xC0) == 0x80;
        }
        if (valid) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // An invalid byte is taken as the Latin-1 character of the same value and written as
            // two bytes: 0xE9 becomes C3 A9, so "Jos" followed by 0xE9 comes out "José".
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    if (out.size() > kMaxCellChars) out = utf8Left(out, kMaxCellChars);
    return out;
}

// A sheet name a spreadsheet accepts: at most 31 characters, none of []:*?/\, no apostrophe
// at either end, never empty, and unlike the names already given (letter case ignored).
std::string sheetName(const std::string& code, std::vector<std::string>& taken) {
    std::string base = cellText(code);
    // Replaces byte by byte. Bytes of multi-byte characters are all 0x80 or above, so they are
    // never replaced.
    for (char& c : base)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos ||
            static_cast<unsigned char>(c) < 32)
            c = '_';
    while (!base.empty() && base.front() == '\'')
        base.erase(0, 1);
    while (!base.empty() && base.back() == '\'')
        base.pop_back();
    // An empty code, or one made only of apostrophes, is named "Modalidad".
    if (base.empty()) base = "Modalidad";
    base = utf8Left(base, 31);
    std::string name = base;
    // "DIN" becomes "DIN (2)" when "din" is already taken, and "DIN (3)" if that is taken too. The
    // base is cut so the name with its suffix still fits in 31.
    for (int n = 2;
         std::any_of(taken.begin(), taken.end(),
                     [&](const std::string& t) { return foldCase(t) == foldCase(name); });
         ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = utf8Left(base, 31 - suffix.size()) + suffix;
    }
    // Recorded, so later sheets of the same book avoid this name.
    taken.push_back(name);
    return name;
}

// The file libxlsxwriter writes before its bytes replace the target: a name of its own in the
// system's temporary folder, removed whatever happens.
class ScratchFile {
public:
    ScratchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelagor-libro-XXXXXX.xlsx").string();
        // mkstemps replaces the six X and keeps the 5-character ".xlsx" after them. It also
        // creates the file, so no other process can take the name before the library opens it.
        const int fd = ::mkstemps(pattern.data(), 5);
        // On success the descriptor is closed at once, since the library opens the file again by
        // its name.
        if (fd < 0) throw FileError("No se ha podido crear un archivo temporal para el libro.");
        ::close(fd);
        mName = std::move(pattern);
    }
    // Removes the file whether or not the workbook was finished. Copying is deleted, so no two
    // objects remove the same name.
    ~ScratchFile() { ::unlink(mName.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& name() const { return mName; }

private:
    std::string mName;
};

class Book;

// One sheet being written, row by row: the headers in bold on the frozen first row, then the
// cells, each column as wide as its longest text.
class SheetWriter {
public:
    SheetWriter(Book& book, lxw_worksheet* sheet, const std::vector<std::string>& headers);
    void text(int col, std::string_view value);
    void number(int col, double value);
    // A duration in seconds, shown as minutes and seconds.
    void duration(int col, double seconds);
    // A time of day.
    void clock(int col, TimeMs value);
    // A value of the file: a number, a text that reads as one, or else the text itself.
    void value(int col, const Value& v);
    void nextRow() { ++mRow; }
    void finish();

private:
    void check(lxw_error error);
    void widen(int col, std::size_t chars) {
        // Tracks the longest text in characters so far; finish caps it later.
        auto& w = mWidths[static_cast<std::size_t>(col)];
        w = std::max(w, chars);
    }
    Book& mBook;
    lxw_worksheet* mSheet;
    // Row 0 holds the headers, so data starts at row 1.
    lxw_row_t mRow = 1;
    // Holds one width per header, and widen indexes it with [], so every column written must be
    // below the number of headers.
    std::vector<std::size_t> mWidths;
};

// A workbook written to a scratch file and then put at its place in one step.
class Book {
public:
    // mScratch is declared before mBook, so the scratch file exists when workbook_new receives its
    // name. It is destroyed only after the destructor body has freed the workbook.
    Book(std::string path, const std::string& title)
        : mPath(std::move(path)), mTitle(cellText(title)) {
        mBook = lxw().workbook_new(mScratch.name().c_str());
        // workbook_new gives no error code, so a null result is reported as a memory failure.
        if (!mBook) failWrite(mPath, reasonText(LXW_ERROR_MEMORY_MALLOC_FAILED));
        // The three formats are made once per book and shared by all of its sheets.
        mBold = lxw().workbook_add_format(mBook);
        lxw().format_set_bold(mBold);
        mDuration = lxw().workbook_add_format(mBook);
        lxw().format_set_num_format(mDuration, "[mm]:ss");
        mClock = lxw().workbook_add_format(mBook);
        lxw().format_set_num_format(mClock, "hh:mm:ss");
        lxw_doc_properties properties{};
        properties.title = mTitle.data();
        if (const lxw_error error = lxw().workbook_set_properties(mBook, &properties)) {
            // A constructor that throws runs no destructor, so the workbook is freed here. The
            // scratch file is a finished member and is still removed.
            lxw().lxw_workbook_free(std::exchange(mBook, nullptr));
            failWrite(mPath, reasonText(error));
        }
    }
    ~Book() {
        if (mBook) lxw().lxw_workbook_free(mBook);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Call only before close, which clears mBook. The returned writer keeps a reference to this
    // book.
    SheetWriter addSheet(const std::string& code, const std::vector<std::string>& headers) {
        lxw_worksheet* sheet = lxw().workbook_add_worksheet(mBook, sheetName(code, mNames).c_str());
        if (!sheet) failWrite(mPath, "no se ha podido añadir la hoja «" + cellText(code) + "»");
        return SheetWriter(*this, sheet, headers);
    }

    // Writes the workbook and replaces the file at the path with it.
    void close() {
        // workbook_close also frees the workbook, so mBook is cleared first; neither a failed
        // close nor the destructor frees it a second time.
        lxw_workbook* book = std::exchange(mBook, nullptr);
        check(lxw().workbook_close(book));
        // The bytes are read back from the scratch file and only then passed to
        // replaceFileAtomically, so nothing is written at the path until the whole workbook
        // exists.
        const std::optional<std::string> bytes = readFileIfExists(mScratch.name());
        if (!bytes) failWrite(mPath, reasonText(LXW_ERROR_CREATING_XLSX_FILE));
        replaceFileAtomically(mPath, *bytes);
    }

    void check(lxw_error error) const {
        if (error != LXW_NO_ERROR) failWrite(mPath, reasonText(error));
    }
    lxw_format* bold() const { return mBold; }
    lxw_format* durationFormat() const { return mDuration; }
    lxw_format* clockFormat() const { return mClock; }

private:
    std::string mPath;
    std::string mTitle;
    ScratchFile mScratch;
    lxw_workbook* mBook = nullptr;
    lxw_format* mBold = nullptr;
    lxw_format* mDuration = nullptr;
    lxw_format* mClock = nullptr;
    std::vector<std::string> mNames;
};

SheetWriter::SheetWriter(Book& book, lxw_worksheet* sheet, const std::vector<std::string>& headers)
    : mBook(book), mSheet(sheet), mWidths(headers.size(), 0) {
    // The headers are written in bold, and each column's width starts at its header's length.
    for (std::size_t c = 0; c < headers.size(); ++c) {
        check(lxw().worksheet_write_string(mSheet, 0, static_cast<lxw_col_t>(c), headers[c].c_str(),
                                           mBook.bold()));
        widen(static_cast<int>(c), utf8Length(headers[c]));
    }
    // Freezes everything above row 1, so the header row stays in view while scrolling.
    lxw().worksheet_freeze_panes(mSheet, 1, 0);
}

void SheetWriter::check(lxw_error error) {
    mBook.check(error);
}

void SheetWriter::text(int col, std::string_view value) {
    // An empty text leaves the cell blank instead of writing an empty string.
    if (value.empty()) return;
    const std::string shown = cellText(value);
    check(lxw().worksheet_write_string(mSheet, mRow, static_cast<lxw_col_t>(col), shown.c_str(),
                                       nullptr));
    widen(col, utf8Length(shown));
}

void SheetWriter::number(int col, double value) {
    // A spreadsheet has no infinite numbers: such a value is shown as the text it is.
    if (!std::isfinite(value)) return text(col, value > 0 ? "inf" : value < 0 ? "-inf" : "nan");
    check(lxw().worksheet_write_number(mSheet, mRow, static_cast<lxw_col_t>(col), value, nullptr));
    // The shortest form's length, without the cost of building the regional text.
    char digits[32];
    // 12.5 gives "12.5", a width of 4. The shortest form is plain ASCII, so bytes equal
    // characters.
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    widen(col, static_cast<std::size_t>(written.ptr - digits));
}

void SheetWriter::duration(int col, double seconds) {
    // Non-finite seconds go through number(), which writes them as text.
    if (!std::isfinite(seconds)) return number(col, seconds);
    // 390 seconds become 390 / 86400 of a day, which [mm]:ss shows as 06:30.
    check(lxw().worksheet_write_number(mSheet, mRow, static_cast<lxw_col_t>(col),
                                       seconds / kSecondsPerDay, mBook.durationFormat()));
    // From 6000 seconds (100 minutes) the minutes take three digits, so the column needs 6
    // characters instead of 5.
    widen(col, seconds >= 6000 ? 6 : 5);
}

void SheetWriter::clock(int col, TimeMs value) {
    // Milliseconds divided by the milliseconds in a day give the fraction of a day that hh:mm:ss
    // shows; that text is always 8 characters.
    check(lxw().worksheet_write_number(mSheet, mRow, static_cast<lxw_col_t>(col),
                                       static_cast<double>(value) / kMsPerDayD,
                                       mBook.clockFormat()));
    widen(col, 8);
}

void SheetWriter::value(int col, const Value& v) {
    // An integer or a double is written as a number, and so is a string that parses as a decimal.
    // Any other alternative leaves the cell blank.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return number(col, static_cast<double>(*i));
    if (const auto* d = std::get_if<double>(&v)) return number(col, *d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (const std::optional<double> n = parseDecimal(*s)) return number(col, *n);
        return text(col, *s);
    }
}

void SheetWriter::finish() {
    // Call once, after the last row. Each column gets its widest text, capped at 50, plus 2
    // characters of margin.
    for (std::size_t c = 0; c < mWidths.size(); ++c)
        check(lxw().worksheet_set_column(
            mSheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
            static_cast<double>(std::min(mWidths[c], kMaxColumnChars) + 2), nullptr));
}

// A value of the file as seconds: a number, or a text that reads as one.
std::optional<double> secondsOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // A string that does not parse as a decimal gives nothing, and so does any alternative not
    // listed.
    if (const auto* s = std::get_if<std::string>(&v)) return parseDecimal(*s);
    return std::nullopt;
}

// A duration of the file; a value that is no number is written as the text it is.
void durationValue(SheetWriter& sheet, int col, const Value& v) {
    // A value with no seconds falls back to value(), so a text stays text and a blank stays blank.
    if (const std::optional<double> s = secondsOf(v)) return sheet.duration(col, *s);
    sheet.value(col, v);
}

// What a dataset showed before an export went through the disciplines with it: put back on
// return, also after a failure, and its views told once.
class DatasetBack {
public:
    // mQuiet is the first member, so controls are quieted before the state is read. Members are
    // destroyed after the destructor body, so they stay quiet until the restore is done. The
    // record number is read only from an open dataset.
    explicit DatasetBack(Dataset& q)
        : mQuiet(q), mQ(q), mOpen(q.isOpen()), mCodigo(q.param("codigo")), mApnea(q.param("apnea")),
          mFilter(q.filter()), mFiltered(q.filtered()), mRecNo(q.isOpen() ? q.recNo() : 0) {}
    ~DatasetBack() {
        try {
            // The dataset is closed before its parameters are set, so a reopening uses them.
            // Filtering is switched off while the filter text changes, then set back to what it
            // was.
            mQ.close();
            mQ.setParam("codigo", mCodigo);
            mQ.setParam("apnea", mApnea);
            mQ.setFiltered(false);
            mQ.setFilter(mFilter);
            mQ.setFiltered(mFiltered);
            // A dataset that was closed is left closed, with its old parameters back in place.
            if (!mOpen) return;
            mQ.open();
            // The record number is restored only while the reopened data still has that many
            // records.
            if (mRecNo > 0 && mRecNo <= mQ.recordCount()) mQ.setRecNo(mRecNo);
        } catch (...) {
            // The export's own outcome is what the user is told; the page reopens on its next use.
        }
    }
    DatasetBack(const DatasetBack&) = delete;
    DatasetBack& operator=(const DatasetBack&) = delete;

private:
    db::ControlsDisabled mQuiet;
    Dataset& mQ;
    bool mOpen;
    Value mCodigo, mApnea;
    std::string mFilter;
    bool mFiltered;
    int mRecNo;
};

void reopen(Dataset& q, const Value& competition, const std::string& code) {
    // Closed first, so the new competition and discipline take effect when the dataset opens.
    q.close();
    q.setParam("codigo", competition);
    q.setParam("apnea", Value{code});
    q.open();
}

// The disciplines of the current competition in code order. The competition-scoped datasets
// are brought to the current competition first when they show another.
std::vector<std::string> disciplineCodes(TDM& dm, const std::string& path) {
    // Callers run this before making their Book, so without a competition, or without disciplines,
    // no scratch file or workbook is begun.
    const Value competition = dm.currentCompetitionId();
    if (db::isNull(competition))
        throw std::runtime_error("No hay ninguna competición seleccionada: no se ha escrito el "
                                 "archivo «" +
                                 path + "».");
    // The disciplines dataset is refreshed through dm.actualizar when it is closed or shows
    // another competition.
    if (!dm.QTiposApnea.isOpen() || !(dm.QTiposApnea.param("codigo") == competition))
        dm.actualizar();
    std::vector<std::string> codes;
    const Dataset& disciplines = dm.QTiposApnea;
    const int codeField = disciplines.fieldIndex("codigo");
    for (int r = 0; r < disciplines.recordCount(); ++r)
        codes.push_back(db::displayText(disciplines.valueAt(r, codeField)));
    if (codes.empty())
        throw std::runtime_error("La competición no tiene modalidades: no se ha escrito el "
                                 "archivo «" +
                                 path + "».");
    return codes;
}

// "mm:ss" with any number of minutes and seconds below 60, as a classification keeps a
// timed mark.
std::optional<TimeMs> parseMinSec(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> minutes = parseInteger(text.substr(0, colon));
    const std::optional<std::int64_t> seconds = parseInteger(text.substr(colon + 1));
    // Minutes have no upper bound: "125:07" gives 125 minutes and 7 seconds. "1:75", negative
    // parts and a text without a colon give nothing.
    if (!minutes || !seconds || *minutes < 0 || *seconds < 0 || *seconds > 59) return std::nullopt;
    // "12:05" gives 12 minutes and 5 seconds, expressed in milliseconds.
    return *minutes * kMsPerMinute + *seconds * kMsPerSecond;
}

std::string bookTitle(TDM& dm, const std::string& what) {
    const std::string competition = dm.currentCompetitionName();
    // Without a competition name the title is only `what`, such as "Resultados".
    return competition.empty() ? what : competition + " - " + what;
}

} // namespace

const XlsxWriterApi& xlsxWriter() {
    // A function-local static is initialised at most once to completion. If the lambda throws, the
    // next call tries again.
    static const XlsxWriterApi api = [] {
        // LM_ID_NEWLM loads the library into a link namespace of its own, keeping its symbols
        // apart from the rest of the process; RTLD_NOW resolves them all at load.
        void* lib = ::dlmopen(LM_ID_NEWLM, PELAGOR_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            throw std::runtime_error(std::string("No se ha podido cargar la biblioteca de hojas "
                                                 "de cálculo (") +
                                     PELAGOR_XLSXWRITER_SONAME + "): " + ::dlerror());
        XlsxWriterApi a{};
        auto bind = [lib](auto& fn, const char* name) {
            void* symbol = ::dlsym(lib, name);
            // A missing symbol closes the library before the throw, so a failed load keeps no
            // handle; after a successful load the handle is never closed.
            if (!symbol) {
                ::dlclose(lib);
                throw std::runtime_error(std::string("La biblioteca de hojas de cálculo (") +
                                         PELAGOR_XLSXWRITER_SONAME + ") no tiene " + name + ".");
            }
            // Casts the symbol to the exact pointer type of the member it fills.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
        };
        bind(a.workbook_new, "workbook_new");
        bind(a.workbook_add_format, "workbook_add_format");
        bind(a.format_set_bold, "format_set_bold");
        bind(a.format_set_num_format, "format_set_num_format");
        bind(a.workbook_set_properties, "workbook_set_properties");
        bind(a.workbook_add_worksheet, "workbook_add_worksheet");
        bind(a.worksheet_write_string, "worksheet_write_string");
        bind(a.worksheet_write_number, "worksheet_write_number");
        bind(a.worksheet_freeze_panes, "worksheet_freeze_panes");
        bind(a.worksheet_set_column, "worksheet_set_column");
        bind(a.workbook_close, "workbook_close");
        bind(a.lxw_workbook_free, "lxw_workbook_free");
        bind(a.lxw_strerror, "lxw_strerror");
        // Kept for the rest of the run: a process has few link namespaces to give.
        return a;
    }();
    return api;
}

void exportarLibroStartList(TDM& dm, const std::string& path) {
    // Order matters: the codes are checked first, then the workbook is begun. The dataset block
    // then ends, restoring the dataset and the busy state, before book.close writes the file.
    const std::vector<std::string> codes = disciplineCodes(dm, path);
    const Value competition = dm.currentCompetitionId();
    const IniFile ini(dataFolderFile(kStartListIniFile));
    Book book(path, bookTitle(dm, "Start List"));
    {
        Dataset& q = dm.qMarcasStartList;
        DatasetBack back(q);
        db::BusyScope busy;
        for (const std::string& code : codes) {
            const bool timed = isTimedDiscipline(code);
            reopen(q, competition, code);
            std::vector<StartListEntry> entries;
            entries.reserve(static_cast<std::size_t>(q.recordCount()));
            // The field references are taken after reopen, since reopen closes the dataset and
            // opens it again.
            const db::FieldRef part = q.fieldByName("id_part"),
                               name = q.fieldByName("Nombreparticipante"),
                               units = q.fieldByName("Unidades"),
                               minutes = q.fieldByName("Minutos"), secs = q.fieldByName("Segundos");
            for (q.first(); !q.eof(); q.next()) {
                StartListEntry e;
                e.idPart = part.asInteger();
                // Cut as the start-list page lists it.
                e.nombre = shortText(name.asString(), 200);
                // A missing announced value stays unset in the entry rather than becoming zero.
                if (!units.isNull()) e.unidades = units.asFloat();
                if (!minutes.isNull()) e.minutos = minutes.asInteger();
                if (!secs.isNull()) e.segundos = secs.asInteger();
                entries.push_back(std::move(e));
            }
            // Parameters come from this competition's and discipline's section of the ini file.
            // The competition id is coerced to an integer to build the section name.
            const StartListParams params = loadStartListParams(
                ini,
                seccionParametros(
                    std::get<std::int64_t>(db::coerce(competition, db::FieldType::Integer)), code));
            const StartListTable table = computeStartList(entries, timed, params);

            const int shown = timed ? kColTiempoAnunciado : kColMarcaAnunciada;
            std::vector<std::string> headers;
            // Keeps order, name, the announced column that fits the discipline, and every column
            // from kColCalentamiento on.
            for (int c = 0; c < kStartListColumns; ++c)
                if (c == kColOrden || c == kColNombre || c == shown || c >= kColCalentamiento)
                    headers.emplace_back(kStartListHeaders[static_cast<std::size_t>(c)]);
            SheetWriter sheet = book.addSheet(code, headers);
            std::size_t next = 0; // the entry of the next athlete row; pause rows stay empty
            for (const StartListRow& row : table.rows) {
                // A row without an order is a pause row: it stays blank and uses no entry, so
                // entries are matched to athlete rows in turn. entries.at throws if the table has
                // more athlete rows than entries.
                if (row[kColOrden].empty()) {
                    sheet.nextRow();
                    continue;
                }
                const StartListEntry& e = entries.at(next++);
                // An order that does not parse as an integer leaves the cell blank.
                if (const std::optional<std::int64_t> order = parseInteger(row[kColOrden]))
                    sheet.number(0, static_cast<double>(*order));
                sheet.text(1, e.nombre);
                // A timed announcement is written as minutes × 60 + seconds, a missing part
                // counting as 0, so 6 and 30 give 390 s. A distance is written only when one was
                // announced.
                if (timed)
                    sheet.duration(2, static_cast<double>(e.minutos.value_or(0) * 60 +
                                                          e.segundos.value_or(0)));
                else if (e.unidades)
                    sheet.number(2, *e.unidades);
                // Sheet column c − 1 holds table column c. This matches the headers only while
                // exactly one table column before kColCalentamiento is left out. A time that does
                // not parse leaves its cell blank.
                for (int c = kColCalentamiento; c <= kColOT; ++c)
                    if (const std::optional<TimeMs> t = parseTime(row[static_cast<std::size_t>(c)]))
                        sheet.clock(c - 1, *t);
                sheet.nextRow();
            }
            sheet.finish();
        }
    }
    book.close();
}

void exportarLibroResultados(TDM& dm, const std::string& path) {
    const std::vector<std::string> codes = disciplineCodes(dm, path);
    const Value competition = dm.currentCompetitionId();
    Book book(path, bookTitle(dm, "Resultados"));
    const std::vector<std::string> headers{"ID",      "Nombre",        "M.A.",          "M.R.",
                                           "Penal",   "Puntos",        "Observaciones", "Resultado",
                                           "Tarjeta", "Penalizaciones"};
    {
        Dataset& q = dm.QResultados;
        DatasetBack back(q);
        db::BusyScope busy;
        for (const std::string& code : codes) {
            const bool timed = isTimedDiscipline(code);
            reopen(q, competition, code);
            // Column 2 reads Tiempo for a timed discipline and Marca_anunciada otherwise, matching
            // the fixed header "M.A.".
            const db::FieldRef part = q.fieldByName("id_part"), name = q.fieldByName("NombrePart"),
                               announced = q.fieldByName(timed ? "Tiempo" : "Marca_anunciada"),
                               realised = q.fieldByName("Unidades"),
                               penalty = q.fieldByName("Penal"), points = q.fieldByName("Puntos"),
                               remarks = q.fieldByName("Observaciones"),
                               outcome = q.fieldByName("Resultado"),
                               card = q.fieldByName("Tarjeta"),
                               penaltyCodes = q.fieldByName("Penalizaciones");
            SheetWriter sheet = book.addSheet(code, headers);
            for (q.first(); !q.eof(); q.next()) {
                sheet.value(0, part.value());
                sheet.text(1, name.asString());
                // For a timed discipline, both the announced and realised values become durations
                // wherever they read as seconds.
                if (timed) {
                    durationValue(sheet, 2, announced.value());
                    durationValue(sheet, 3, realised.value());
                } else {
                    sheet.value(2, announced.value());
                    sheet.value(3, realised.value());
                }
                sheet.value(4, penalty.value());
                sheet.value(5, points.value());
                sheet.text(6, remarks.asString());
                // A null outcome leaves column 7 blank; any other outcome goes through
                // storedOutcome and outcomeText.
                if (const Value o = outcome.value(); !db::isNull(o))
                    sheet.text(7, outcomeText(storedOutcome(o)));
                sheet.text(8, card.asString());
                sheet.text(9, penaltyCodes.asString());
                sheet.nextRow();
            }
            sheet.finish();
        }
    }
    book.close();
}

void exportarLibroClasificacion(TDM& dm, Categoria categoria, const std::string& path) {
    const std::vector<std::string> codes = disciplineCodes(dm, path);
    const Value competition = dm.currentCompetitionId();
    std::string what = "Clasificación";
    if (categoria == Categoria::Masculina) what += " - Masculina";
    if (categoria == Categoria::Femenina) what += " - Femenina";
    // The title names the sex category and, when the classification has one, the age category:
    // "Clasificación - Femenina - " followed by the age category's name.
    if (const auto& age = dm.categoriaClasificacion()) what += " - " + age->name;
    Book book(path, bookTitle(dm, what));
    const std::vector<std::string> headers{"Posición", "Nombre", "Equipo", "Marca", "Puntos"};
    {
        Dataset& q = dm.qClasificacion;
        DatasetBack back(q);
        db::BusyScope busy;
        // The filter is set once, outside the discipline loop, because reopen changes only the
        // parameters. A category other than Masculina or Femenina passes "%".
        q.close();
        q.setFiltered(false);
        q.setFilter(dm.filtroClasificacion(categoria == Categoria::Masculina  ? "M"
                                           : categoria == Categoria::Femenina ? "F"
                                                                              : "%"));
        q.setFiltered(true);
        for (const std::string& code : codes) {
            const bool timed = isTimedDiscipline(code);
            reopen(q, competition, code);
            const db::FieldRef order = q.fieldByName("orden"), name = q.fieldByName("Nombre"),
                               team = q.fieldByName("Equipo"), mark = q.fieldByName("Marca"),
                               points = q.fieldByName("Puntos");
            SheetWriter sheet = book.addSheet(code, headers);
            for (q.first(); !q.eof(); q.next()) {
                sheet.value(0, order.value());
                sheet.text(1, name.asString());
                sheet.text(2, team.asString());
                // The mark is kept as the page shows it: minutes and seconds for a timed
                // discipline, a distance otherwise; one typed otherwise stays text.
                const std::string shownMark = mark.asString();
                // A non-timed discipline, or a timed mark that is not mm:ss, goes to value(): a
                // number stays a number and a text stays text.
                const std::optional<TimeMs> time =
                    timed ? parseMinSec(shownMark) : std::optional<TimeMs>{};
                if (time)
                    sheet.duration(3, static_cast<double>(*time) / kMsPerSecond);
                else
                    sheet.value(3, mark.value());
                sheet.value(4, points.value());
                sheet.nextRow();
            }
            sheet.finish();
        }
    }
    book.close();
}

void exportarLibroRankings(TDM& dm, const std::string& what,
                           const std::vector<RankingBookSheet>& sheets, const std::string& path) {
    // disciplineCodes is not called here, so no competition check is made and no dataset is
    // touched.
    Book book(path, bookTitle(dm, what));
    for (const RankingBookSheet& s : sheets) {
        SheetWriter sheet = book.addSheet(s.name, s.table.headers);
        for (const auto& row : s.table.rows) {
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                const int col = static_cast<int>(c);
                const bool numeric = c < s.table.numeric.size() && s.table.numeric[c];
                // An empty cell stays blank. A numeric column's text that is not a decimal is
                // written as trimmed text, as are all cells of the other columns.
                if (row.cells[c].empty()) continue;
                if (const auto n = numeric ? parseDecimal(row.cells[c]) : std::nullopt)
                    sheet.number(col, *n);
                else
                    sheet.text(col, trim(row.cells[c]));
            }
            sheet.nextRow();
        }
        sheet.finish();
    }
    book.close();
}

} // namespace pelagor::exchange
