// The canvas over QPainter.
#include "app/QtCanvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>

namespace pelagor {

namespace {

// Builds the rectangle from its two corners, so its width is right minus left and its height is
// bottom minus top, in the printer's dots like every other canvas value.
QRectF toQt(const printing::Rect& r) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// At 600 dpi the pen is 600 / 200 = 3 dots wide; at 96 dpi the 0.48 it works out to is raised to
// 1. The closing applyFont call gives the painter the default QFont before any setter is called.
QtCanvas::QtCanvas(QPainter& painter, QPrinter& printer) : mPainter(painter), mPrinter(printer) {
    // About a third of a point on a 600-dpi page: thin, but it holds on paper and on screen.
    const double penWidth = std::max(1.0, printer.logicalDpiX() / 200.0);
    mLinePen = QPen(QBrush(Qt::black), penWidth);
    applyFont();
}

// The printer's width in its own dots, the same unit textWidth and drawText use.
double QtCanvas::pageWidth() const {
    return mPrinter.width();
}

double QtCanvas::pageHeight() const {
    return mPrinter.height();
}

void QtCanvas::setFontFamily(const std::string& family) {
    mFont.setFamily(toQt(family));
    applyFont();
}

// Turns a size in dots into points with the page's vertical resolution. For example, 50 at 600 dpi
// gives 50 × 72 / 600 = 6 pt. Sizes below 1 are drawn at 1.
void QtCanvas::setFontSize(double size) {
    // QFont takes whole pixel sizes only; a point size converted with the page's resolution
    // keeps the fractions that a scaled-down sheet needs.
    const double pixels = std::max(1.0, size);
    mFont.setPointSizeF(pixels * 72.0 / mPrinter.logicalDpiY());
    applyFont();
}

void QtCanvas::setFontStyle(printing::FontStyle style) {
    mFont.setBold(style.bold);
    mFont.setItalic(style.italic);
    applyFont();
}

void QtCanvas::setTextColor(printing::Argb color) {
    mTextColor = QColor::fromRgba(color);
}

// Measured on the printer itself, so the result is in the page's dots and can be compared with
// pageWidth.
double QtCanvas::textWidth(const std::string& text) const {
    return QFontMetricsF(mFont, &mPrinter).horizontalAdvance(toQt(text));
}

// Every string gets the font's full line height; the text argument is not used.
double QtCanvas::textHeight(const std::string&) const {
    return QFontMetricsF(mFont, &mPrinter).height();
}

// A single line centred vertically in `box`. Text wider than the box is not clipped and spills
// past its edges.
void QtCanvas::drawText(const printing::Rect& box, const std::string& text, printing::Align align) {
    int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    switch (align) {
    case printing::Align::Left:
        flags |= Qt::AlignLeft;
        break;
    case printing::Align::Center:
        flags |= Qt::AlignHCenter;
        break;
    case printing::Align::Right:
        flags |= Qt::AlignRight;
        break;
    }
    // The pen is set again on every call because drawLine leaves the line pen on the painter.
    mPainter.setPen(mTextColor);
    mPainter.drawText(toQt(box), flags, toQt(text));
}

void QtCanvas::fillRect(const printing::Rect& rect, printing::Argb color) {
    mPainter.fillRect(toQt(rect), QColor::fromRgba(color));
}

void QtCanvas::drawLine(double x1, double y1, double x2, double y2) {
    mPainter.setPen(mLinePen);
    mPainter.drawLine(QLineF(x1, y1, x2, y2));
}

// The throw reaches drawOnPrinter, which ends the painter before passing the error on.
void QtCanvas::newPage() {
    if (!mPrinter.newPage())
        throw std::runtime_error("No se pudo comenzar una página nueva de la impresión.");
}

// The painter keeps its own copy of the font, so each font setter must call this, or its change is
// not drawn.
void QtCanvas::applyFont() {
    mPainter.setFont(mFont);
}

} // namespace pelagor
