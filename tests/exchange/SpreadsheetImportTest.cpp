// The exported files of the demo competition opened in a spreadsheet: LibreOffice, run headless,
// imports each file with ";" as the separator, and again with the separators its import dialog
// ticks when a file is opened by double-click (comma, semicolon and tab), and every line keeps
// the cells the file holds. Skipped where LibreOffice is not installed.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace pelagor::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows of a separated file (fields in double quotes, inner quotes doubled); trailing empty
// cells and trailing empty rows are dropped, as a spreadsheet pads every row to its widest.
Rows parse(std::string text, char separator) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    Rows rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else if (c != '\r') {
            rows.back().back() += c;
        }
    }
    for (auto& row : rows)
        while (!row.empty() && row.back().empty())
            row.pop_back();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// The same cell: the same text, or a number or time of the file that the spreadsheet took as
// one and shows in its own form (73 for "73", "12:57:00 PM" for "12:57").
bool sameCell(const std::string& written, const std::string& shown) {
    static const std::regex number("[0-9][0-9:.,]*");
    static const std::regex shownNumber("[0-9][0-9:.,]*( [AP]M)?");
    if (written == shown) return true;
    return std::regex_match(written, number) && std::regex_match(shown, shownNumber);
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

TEST(SpreadsheetImport, DemoFilesKeepTheirColumnsInLibreOffice) {
    if (!run("command -v soffice >/dev/null 2>&1"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    ASSERT_TRUE(
        run(quoted(PELAGOR_DEMO_TOOL) + " demo --athletes 40 --results --export >/dev/null"));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator("demo"))
        if (entry.path().extension() == ".csv") files.push_back(entry.path());
    ASSERT_EQ(files.size(), 3u); // StartList.csv, Horario.csv, Clas_<discipline>.csv

    const struct {
        const char* name;
        const char* separators; // the import filter's first option: ASCII codes joined by "/"
    } imports[] = {{"semicolon", "59"}, {"double-click", "44/59/9"}};
    for (const auto& import : imports) {
        SCOPED_TRACE(import.name);
        // Read as UTF-8 from the first line; written back with tabs between the cells.
        std::string command =
            "soffice -env:UserInstallation=file://" + (fs::current_path() / "profile").string() +
            " --headless --infilter=" +
            quoted(std::string("Text - txt - csv (StarCalc):") + import.separators + ",34,76,1") +
            " --convert-to " +
            quoted("csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true") + " --outdir " +
            quoted(import.name);
        for (const auto& file : files)
            command += " " + quoted(file.string());
        ASSERT_TRUE(run(command + " >/dev/null 2>&1"));
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            const Rows written = parse(readBytes(file), ';');
            const Rows shown = parse(readBytes(fs::path(import.name) / file.filename()), '\t');
            ASSERT_GT(written.size(), 3u);
            ASSERT_EQ(shown.size(), written.size());
            for (std::size_t r = 0; r < written.size(); ++r) {
                ASSERT_EQ(shown[r].size(), written[r].size()) << "line " << r + 1;
                for (std::size_t c = 0; c < written[r].size(); ++c)
                    EXPECT_PRED2(sameCell, written[r][c], shown[r][c])
                        << "line " << r + 1 << ", cell " << c + 1;
            }
        }
    }
}

} // namespace
} // namespace pelagor::test
