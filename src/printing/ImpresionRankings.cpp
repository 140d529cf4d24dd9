// The ranking tables (overall, clubs, podium) and the diplomas.
#include "printing/ImpresionRankings.h"

#include "printing/SheetLayout.h"

#include <algorithm>

namespace pelagor::printing {

namespace {

constexpr double kSide = 300;
constexpr double kTop = 200;
constexpr double kCellPad = 10;    // lines stand this far before each column
constexpr double kTitleExtra = 50; // title cells are this much higher than their type
constexpr FontStyle kItalicOnly{false, true};

struct TableLayout {
    double baseSize = 0, titleSize = 0, lh = 0, titleHeight = 0, gap = 0;
    std::vector<double> x; // left edge of each column, then the table's right end
};

TableLayout measureTable(Canvas& canvas, const RankingTable& table, double scale) {
    TableLayout l;
    const double base = canvas.pageWidth() > detail::kWidePageLimit ? 90 : 36;
    l.baseSize = base * scale;
    l.titleSize = (base + 10) * scale;
    canvas.setFontFamily(detail::kFontFamily);
    canvas.setFontSize(l.baseSize);
    canvas.setFontStyle(kBold); // the widest a cell is drawn in
    const double h = canvas.textHeight("M");
    l.lh = h + h / 4;
    l.gap = canvas.textWidth("  ");
    double x = kSide;
    for (std::size_t c = 0; c < table.headers.size(); ++c) {
        double w = canvas.textWidth(table.headers[c]);
        for (const auto& row : table.rows)
            if (c < row.cells.size()) w = std::max(w, canvas.textWidth(row.cells[c]));
        l.x.push_back(x);
        x += w + l.gap;
    }
    l.x.push_back(x);
    canvas.setFontSize(l.titleSize);
    canvas.setFontStyle(kBoldItalic);
    l.titleHeight = canvas.textHeight("M") + kTitleExtra;
    canvas.setFontSize(l.baseSize);
    canvas.setFontStyle(kRegular);
    return l;
}

Align alignOf(const RankingTable& table, std::size_t column) {
    return column < table.numeric.size() && table.numeric[column] ? Align::Center : Align::Left;
}

double drawTableHeads(Canvas& canvas, const TableLayout& l, const RankingSheet& sheet,
                      double& frameTop) {
    double y = kTop;
    canvas.setFontSize(l.titleSize);
    canvas.setFontStyle(kBoldItalic);
    for (std::size_t i = 0; i < sheet.titles.size(); ++i) {
        const double w = canvas.textWidth(sheet.titles[i]);
        const double x = canvas.pageWidth() / 2 - w / 2;
        canvas.drawText({x, y, x + w, y + l.titleHeight}, sheet.titles[i], Align::Left);
        y += i + 1 < sheet.titles.size() ? l.titleHeight : 1.5 * l.lh;
    }
    canvas.setFontSize(l.baseSize);
    canvas.setFontStyle(kBold);
    const double right = l.x.back();
    canvas.drawLine(kSide - kCellPad, y, right, y);
    frameTop = y;
    const RankingTable& t = sheet.table;
    for (std::size_t c = 0; c < t.headers.size(); ++c)
        canvas.drawText({l.x[c], y, l.x[c + 1] - l.gap, y + l.lh}, t.headers[c], alignOf(t, c));
    y += l.lh;
    canvas.drawLine(kSide - kCellPad, y, right, y);
    canvas.setFontStyle(kRegular);
    return y;
}

void closeTable(Canvas& canvas, const TableLayout& l, double frameTop, double y) {
    canvas.drawLine(kSide - kCellPad, y, l.x.back(), y);
    for (double x : l.x)
        canvas.drawLine(x - kCellPad, frameTop, x - kCellPad, y);
}

} // namespace

void imprimirRanking(Canvas& canvas, const RankingSheet& sheet) {
    const double base = canvas.pageWidth() > detail::kWidePageLimit ? 90 : 36;
    const double scale = detail::fitFontScale(
        [&](double s) {
            const TableLayout l = measureTable(canvas, sheet.table, s);
            return detail::TableFit{l.x.back() - kSide, canvas.pageWidth() - 2 * kSide};
        },
        base);
    TableLayout l = measureTable(canvas, sheet.table, scale);
    canvas.setFontStyle(kBoldItalic);
    l.titleSize = detail::fitTitles(canvas, sheet.titles, l.titleSize, kSide, kSide,
                                    canvas.pageWidth() - kSide)
                      .size;
    canvas.setTextColor(kBlack);
    const double pageBottom = canvas.pageHeight() - kTop;
    double frameTop = 0;
    double y = drawTableHeads(canvas, l, sheet, frameTop);
    std::size_t onPage = 0;
    const RankingTable& t = sheet.table;
    for (const auto& row : t.rows) {
        if (onPage > 0 && y + l.lh > pageBottom) {
            closeTable(canvas, l, frameTop, y);
            canvas.newPage();
            y = drawTableHeads(canvas, l, sheet, frameTop);
            onPage = 0;
        }
        canvas.setFontStyle(row.bold ? kBold : kRegular);
        for (std::size_t c = 0; c < row.cells.size() && c + 1 < l.x.size(); ++c)
            canvas.drawText({l.x[c], y, l.x[c + 1] - l.gap, y + l.lh}, row.cells[c], alignOf(t, c));
        if (row.bold || onPage == 0) canvas.drawLine(kSide - kCellPad, y, l.x.back(), y);
        y += l.lh;
        ++onPage;
    }
    canvas.setFontStyle(kRegular);
    closeTable(canvas, l, frameTop, y);
}

std::string placeText(int place) {
    return std::to_string(place) + (place == 1 || place == 3 ? ".er" : ".º") + " puesto";
}

void imprimirDiplomas(Canvas& canvas, const std::vector<Diploma>& diplomas) {
    canvas.setFontFamily(detail::kFontFamily);
    canvas.setTextColor(kBlack);
    bool first = true;
    for (const Diploma& d : diplomas) {
        if (!first) canvas.newPage();
        first = false;
        const double w = canvas.pageWidth(), h = canvas.pageHeight();
        const double u = std::min(w, h) / 100; // one hundredth of the short side
        // A double frame: a thick band and a thin line inside it.
        const double m = 5 * u;
        const double band = 0.8 * u;
        canvas.fillRect({m, m, w - m, m + band}, 0xFF1F4E79);
        canvas.fillRect({m, h - m - band, w - m, h - m}, 0xFF1F4E79);
        canvas.fillRect({m, m, m + band, h - m}, 0xFF1F4E79);
        canvas.fillRect({w - m - band, m, w - m, h - m}, 0xFF1F4E79);
        const double inner = m + 2 * band;
        canvas.drawLine(inner, inner, w - inner, inner);
        canvas.drawLine(inner, h - inner, w - inner, h - inner);
        canvas.drawLine(inner, inner, inner, h - inner);
        canvas.drawLine(w - inner, inner, w - inner, h - inner);

        const double left = inner + 3 * u, right = w - inner - 3 * u;
        double y = inner + 6 * u;
        // Each line centred, its type shrunk when it would not fit between the frame's sides.
        auto line = [&](const std::string& text, double size, FontStyle style, double gapAfter) {
            canvas.setFontStyle(style);
            const double fitted = detail::fitTitles(canvas, {text}, size, left, left, right).size;
            canvas.setFontSize(fitted);
            const double th = canvas.textHeight("M");
            canvas.drawText({left, y, right, y + th}, text, Align::Center);
            y += th + gapAfter;
        };
        line(d.competition, 5 * u, kBold, 3 * u);
        line("DIPLOMA", 11 * u, kBold, 4 * u);
        line("a", 3.5 * u, kItalicOnly, 2 * u);
        line(d.athlete, 8 * u, kBoldItalic, 1.5 * u);
        if (!d.team.empty()) line(d.team, 3.5 * u, kRegular, 3 * u);
        line("por obtener el " + placeText(d.place), 5 * u, kBold, 2 * u);
        line(d.discipline + (d.category.empty() ? "" : " · " + d.category), 4 * u, kRegular,
             1.5 * u);
        if (!d.mark.empty()) line("Marca: " + d.mark, 4 * u, kRegular, 1.5 * u);
        std::string where = d.venue;
        if (!d.date.empty()) where += (where.empty() ? "" : ", ") + d.date;
        if (!where.empty()) {
            y = std::max(y, h - inner - 12 * u);
            line(where, 3.5 * u, kItalicOnly, 0);
        }
    }
}

} // namespace pelagor::printing
